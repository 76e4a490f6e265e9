/*
 * Builds a simulated PC from dumped PCI functions and a block, then reads back what a run on it
 * left. A machine from lay_out goes through sim::run_program, and the finished machine to
 * answer_of or config_reads. functions_read chains the discovery run and the trace reading. Both
 * ends share ROOT_ENV: answer_of looks for MBCLK where lay_out put the root environment.
 */
#include "check/board.h"

#include <algorithm>

#include "platform/sim/host.h"

namespace check {

namespace {

constexpr uint16_t ROOT_PSP = 0x0800, ROOT_ENV = 0x0900, PROGRAM_PSP = 0x1000, PROGRAM_ENV = 0x0F00;

} // namespace

sim::Machine lay_out(const std::vector<PciFunction> &functions, uint16_t base, const std::vector<uint8_t> &block,
                     const sim::Smbus *replay, uint8_t enables)
{
    sim::Machine m;
    m.make_psp(ROOT_PSP, ROOT_PSP, ROOT_ENV);
    // A lone zero byte is an empty environment: the walk in answer_of stops on it at once.
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM_PSP, ROOT_PSP, PROGRAM_ENV);
    m.make_env(PROGRAM_ENV, 8, std::string(1, '\0'));
    m.current_psp = PROGRAM_PSP;
    for (const auto &f : functions) {
        m.pci.add(f.dev, f.fn);
        for (size_t i = 0; i < f.bytes.size() && i < 256; i++)
            m.pci.set8(f.dev, f.fn, uint8_t(i), f.bytes[i]);
        if (f.bytes.size() < 256)
            m.pci.limit_known(f.dev, f.fn, unsigned(f.bytes.size()));
    }
    // Tested first, so a missing enable bit overrides both the replay and the block.
    if (base && (enables & BOTH_ENABLED) != BOTH_ENABLED) {
        // With decoding off nothing decodes the ports: every read gets all
        // ones. With the host off the registers answer, but no transaction
        // starts: the status stays as cleared, the count as reset.
        const uint8_t reads = enables & IO_DECODING ? 0x00 : 0xFF;
        m.smbus.base = base;
        m.smbus.status_after = reads, m.smbus.count = reads, m.smbus.block_after = reads;
    } else if (base && replay) {
        m.smbus = *replay;
        // Must follow the copy, which would otherwise leave the replay's own base in place.
        m.smbus.base = base;
    } else if (base) {
        m.smbus.base = base;
        m.smbus.reactive_after = true;
        m.smbus.count = uint8_t(block.size());
        m.smbus.block = block;
    }
    return m;
}

Answer answer_of(const sim::Machine &run)
{
    std::string line = run.stdout_bytes;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::string env = run.peek_bytes(ROOT_ENV, 0, 256), mbclk = "(not set)";
    // Entries end in a zero byte and an empty one ends the list: with "A=1" then "MBCLK=100", at
    // goes 0, 4, 14 and stops there. A later MBCLK entry replaces an earlier one.
    for (size_t at = 0; at < env.size() && env[at];) {
        std::string entry = env.c_str() + at;
        if (entry.rfind("MBCLK=", 0) == 0)
            mbclk = entry;
        at += entry.size() + 1;
    }
    return {line, run.exit_status, mbclk};
}

std::vector<ConfigRead> config_reads(const sim::Machine &m)
{
    std::vector<ConfigRead> out;
    uint32_t address = 0;
    for (const auto &e : m.trace) {
        // The address holds until the next 32-bit write to 0xCF8. For example, 0x8000F840 read
        // through port 0xCFE gives dev 0x1F, fn 0, reg 0x42.
        if (e.kind == sim::Ev::Out && e.port == 0xCF8 && e.width == 32)
            address = e.value;
        else if (e.kind == sim::Ev::In && e.port >= 0xCFC && e.port <= 0xCFF)
            out.push_back({uint8_t(address >> 11 & 0x1F), uint8_t(address >> 8 & 7),
                           uint8_t((address & 0xFC) + (e.port - 0xCFC)), e.width, e.value});
    }
    return out;
}

sim::Machine discovery_run(const std::vector<PciFunction> &functions)
{
    sim::Machine m = lay_out(functions, 0, {});
    m.stop_at_controller = true;
    sim::run_program(m);
    return m;
}

std::vector<unsigned> functions_read(const std::vector<PciFunction> &functions)
{
    const sim::Machine m = discovery_run(functions);
    std::vector<unsigned> out;
    // The linear search drops repeats yet keeps first-read order, which a sorted set would lose.
    for (const ConfigRead &r : config_reads(m))
        if (std::find(out.begin(), out.end(), unsigned(r.dev << 3 | r.fn)) == out.end())
            out.push_back(r.dev << 3 | r.fn);
    return out;
}

} // namespace check
