// Differential fuzzing of the shipped program: each generated case (the
// chipset's answers and DOS's memory) runs twice on the same simulated
// machine, once as the probe's code built for the host and once as
// build/FSBPROBE.COM in the emulator. Everything seen from outside must
// agree: every port access with the interrupt flag at it, the pauses, the
// BIOS and DOS calls, standard output, the memory written and the exit
// status. This is what reaches faults of the 16-bit toolchain, the start-up
// code and the DOS and BIOS wrappers. The invariants of the chipset and
// DOS targets are checked on the same runs. What input is left after the
// chipset and DOS memory is the command tail (its length byte first): a
// run that does not drive the machine must touch nothing at all.
#include "tests/fuzz/cpu_bound.h"
#include <cstdio>
#include <string>

#include "tests/emu/com_runner.h"
#include "tests/fuzz/chipset.h"
#include "tests/fuzz/dos.h"

using fuzzcase::broken;

namespace {

// The program's segment holds nothing of anyone else's: the emulator fills
// it with the image and old bytes, the host build keeps its code elsewhere.
constexpr uint16_t PROGRAM = 0xA000;
constexpr uint32_t PROGRAM_START = uint32_t(PROGRAM) << 4, PROGRAM_END = PROGRAM_START + 0x10000;

bool inside_program(uint32_t lo, uint32_t hi)
{
    return lo < PROGRAM_END && hi > PROGRAM_START;
}

// Cases the two runs may rightly differ on, being no DOS at all: DOS
// structures inside the program's own memory, where the two builds keep
// different bytes, and a root block that runs past the first megabyte,
// where the emulator has the A20 line on and the model wraps.
bool outside_dos(const sim::Machine &m, const fuzzcase::Dos &d)
{
    for (const auto &p : d.psps) {
        uint16_t lits[2] = {p.parent == 9 ? p.parent_seg : uint16_t(0), p.env == 9 ? p.env_seg : uint16_t(0)};
        for (uint16_t seg : lits)
            if (seg && inside_program((uint32_t(seg) << 4) - 16, (uint32_t(seg) << 4) + 0x100))
                return true;
    }
    sim::Machine::Block root = m.root_environment();
    return root.size && (inside_program(root.start - 16, root.start + root.size) ||
                         root.start + root.size > sim::Machine::MEM_SIZE);
}

[[noreturn]] void differ(const char *what, const std::string &detail)
{
    fprintf(stderr, "the host build and FSBPROBE.COM differ: %s\n%s\n", what, detail.c_str());
    broken("the shipped program does not do what its code does on the host");
}

void compare(const sim::Machine &host, const sim::Machine &com)
{
    size_t n = std::min(host.trace.size(), com.trace.size());
    for (size_t i = 0; i < n; i++)
        if (!(host.trace[i] == com.trace[i]))
            differ("event", "at " + std::to_string(i) + ": host " + sim::describe(host.trace[i]) + ", .COM " +
                                sim::describe(com.trace[i]));
    if (host.trace.size() != com.trace.size())
        differ("number of events", std::to_string(host.trace.size()) + " against " + std::to_string(com.trace.size()));
    if (host.stdout_bytes != com.stdout_bytes)
        differ("standard output", host.stdout_bytes + " against " + com.stdout_bytes);
    if (host.stderr_bytes != com.stderr_bytes)
        differ("standard error", host.stderr_bytes + " against " + com.stderr_bytes);
    if (host.exit_status != com.exit_status)
        differ("exit status", std::to_string(host.exit_status) + " against " + std::to_string(com.exit_status));
    for (uint32_t a = 0; a < sim::Machine::MEM_SIZE; a++) {
        if (a == PROGRAM_START) {
            a = PROGRAM_END - 1;
            continue;
        }
        if (host.mem[a] != com.mem[a]) {
            char buf[64];
            snprintf(buf, sizeof buf, "at %05X: %02X against %02X", a, host.mem[a], com.mem[a]);
            differ("memory", buf);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzcase::CpuBound bound;
    fuzzcase::Reader r(data, size);
    fuzzcase::Chipset c = fuzzcase::read_chipset(r);
    fuzzcase::Dos d = fuzzcase::read_dos(r);

    sim::Machine &m = fuzzcase::fresh_machine();
    fuzzcase::lay_dos(m, d, PROGRAM);
    fuzzcase::lay_chipset(m, c);
    std::vector<uint8_t> tail = r.bytes(1 + 127);
    for (size_t i = 0; i < tail.size(); i++)
        m.poke8(PROGRAM, uint16_t(0x80 + i), tail[i]);
    if (outside_dos(m, d))
        return 0;
    const sim::Machine::Block root = m.root_environment();
    std::vector<std::string> before;
    const bool have_block = root.size && fuzzcase::entries(m, root.start, root.size, before);

    static sim::Machine com;
    com = m;
    int status = sim::run_program(m);
    emu::Result res = emu::run_com(com);
    for (const auto &v : res.violations)
        differ("FSBPROBE.COM broke a rule of the harness", v);
    compare(m, com);

    if (m.events(sim::Ev::In).empty()) {
        // The help or a refused command line: nothing but its own output.
        for (const auto &e : m.trace)
            if (e.kind != sim::Ev::Stdout && e.kind != sim::Ev::Stderr && e.kind != sim::Ev::Exit)
                broken("a run that drives nothing touched the machine");
        if (status != 0 || m.video_calls || m.foreign_reads)
            broken("a run that drives nothing ended otherwise than with status 0, untouched");
        return 0;
    }

    if (m.events(sim::Ev::Clear).empty()) {
        // /D: configuration reads alone, then its text, status 0; nothing
        // else is touched.
        for (const auto &e : m.trace) {
            if ((e.kind == sim::Ev::In || e.kind == sim::Ev::Out) && !sim::Pci::claims(e.port))
                broken("/D touched a port outside the configuration registers");
            if (e.kind == sim::Ev::Out && e.width != 32)
                broken("/D wrote to a configuration data port");
            if (e.kind == sim::Ev::MemWrite || e.kind == sim::Ev::Cursor || e.kind == sim::Ev::Stderr)
                broken("/D changed DOS memory or the screen, or complained");
        }
        if (status != 0 || m.video_calls)
            broken("/D ended otherwise than with status 0, or called the video BIOS");
        return 0;
    }

    // The chipset target's invariants, over the whole record.
    fuzzcase::Watch w;
    fuzzcase::start_watch(m, w);
    for (const auto &e : m.trace)
        fuzzcase::watch(&w, e);
    m.observer = nullptr;
    fuzzcase::Outcome o = fuzzcase::check_chipset_run(m, w, true);

    // The DOS target's: writes only inside the root block; the outcome's
    // status exactly when the block ends in the new entry as the update
    // leaves it, 1 otherwise.
    for (const auto &e : m.events(sim::Ev::MemWrite))
        if (root.size == 0 || e.addr - root.start >= root.size)
            broken("a write outside the root block or past its size");
    std::vector<std::string> after;
    bool stored = have_block && fuzzcase::entries(m, root.start, root.size, after) &&
                  after == fuzzcase::updated(before, "MBCLK", o.value);
    if (status != (stored ? o.status : 1) && !(stored && status == 1 && o.status == 1))
        broken("the status is neither the outcome's after a stored entry nor 1 after a failed update");
    return 0;
}
