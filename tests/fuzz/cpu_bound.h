// A hang is an input that keeps the CPU busy, not one that waits for it:
// each input may use FUZZ_CASE_CPU_SECONDS of CPU time (10 unless the
// environment says), counted by the kernel's profiling timer, which a
// machine starved by other work does not advance. Past it the run ends at
// once, as a crash with the input kept, and says why in libFuzzer's words.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace fuzzcase {

class CpuBound {
public:
    CpuBound()
    {
        static const long seconds = [] {
            const char *s = std::getenv("FUZZ_CASE_CPU_SECONDS");
            const long v = s ? std::strtol(s, nullptr, 10) : 0;
            struct sigaction a {};
            a.sa_handler = [](int) {
                static const char said[] = "ALARM: working on the last Unit past its bound of CPU time: a hang\n";
                (void)!write(2, said, sizeof said - 1);
                std::abort();
            };
            sigaction(SIGPROF, &a, nullptr);
            return v > 0 ? v : 10;
        }();
        arm(seconds);
    }
    ~CpuBound() { arm(0); }
    CpuBound(const CpuBound &) = delete;

private:
    static void arm(long seconds)
    {
        struct itimerval t {};
        t.it_value.tv_sec = seconds;
        setitimer(ITIMER_PROF, &t, nullptr);
    }
};

} // namespace fuzzcase
