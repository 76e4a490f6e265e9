// Targets that break on purpose, for the fuzz runner's own test: a run that
// crashes, one that meets undefined behaviour, and one that hangs, must
// each be reported as broken; one whose input only waits must pass, and
// one killed from outside must be told as killed. They break on an input that starts "NE",
// which libFuzzer finds in moments from the seed "N".
#include "tests/fuzz/cpu_bound.h"
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzcase::CpuBound bound;
    if (size >= 2 && data[0] == 'N' && data[1] == 'E') {
#if FUZZ_NET_HANG
        // A loop that never ends: the runner's bound must end it.
        for (volatile unsigned spin = 0;; spin = spin + 1)
            ;
#elif FUZZ_NET_STARVED
        // An input that waits past the CPU bound without using the CPU,
        // as a starved machine makes a quick one wait: no hang.
        usleep(3000000);
#elif FUZZ_NET_KILLED
        // Killed from outside, as the out-of-memory killer kills.
        kill(getpid(), SIGKILL);
#elif FUZZ_NET_UB
        // Signed overflow: UBSan's finding, which must end the run.
        volatile int most = INT_MAX;
        volatile int more = most + data[1];
        (void)more;
#else
        volatile int *nowhere = nullptr;
        *nowhere = 1;
#endif
    }
    return 0;
}
