// Boards for the host tests: simulated machines laid out the way the probe
// meets real ones, and readers for what a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "platform/sim/machine.h"

namespace board {

// Who runs the program: its code built for the host, or the shipped .COM
// in the emulator. Tests written against a Runner face both.
struct Runner {
    const char *name;
    int (*run)(sim::Machine &);
    sim::ProgramView (*view)(const sim::Machine &);
};
extern const Runner HOST, COM;
inline void PrintTo(const Runner &r, std::ostream *os)
{
    *os << r.name;
}

class OnBoth : public ::testing::TestWithParam<Runner> {
protected:
    int run(sim::Machine &m) { return GetParam().run(m); }
    sim::ProgramView view(const sim::Machine &m) { return GetParam().view(m); }
};

#define ON_BOTH(Suite)                                                                           \
    class Suite : public board::OnBoth {};                                                       \
    INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::Values(board::HOST, board::COM),               \
                             [](const auto &info) { return std::string(info.param.name); })

using sim::Ev;
using sim::Event;
using sim::Machine;

constexpr uint16_t PROGRAM_PSP = 0x1000; // the probe's own PSP
// Its environment, below it as DOS lays them: the program's own 64 KiB
// hold only what its loader left, never a block of anyone's.
constexpr uint16_t PROGRAM_ENV = 0x0F00;
constexpr uint16_t ROOT_PSP = 0x0800;    // the root command interpreter
constexpr uint16_t ROOT_ENV = 0x0900;    // its environment block

constexpr uint16_t SMB_BASE = 0x0500;
constexpr uint16_t DEV3_ID = 0x1563;
constexpr uint16_t VENDOR = 0x1234; // any vendor: only the device ID counts

// A machine with a program started by a root interpreter, and an empty
// environment of 16 paragraphs for it. No PCI device answers yet.
inline Machine machine()
{
    Machine m;
    m.make_psp(ROOT_PSP, ROOT_PSP, ROOT_ENV);
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM_PSP, ROOT_PSP, PROGRAM_ENV);
    m.make_env(PROGRAM_ENV, 8, std::string("PATH=C:\\\0\0", 10));
    m.current_psp = PROGRAM_PSP;
    return m;
}

// The controller decodes its eight registers where its base register says;
// until a test scripts it, its status reads 0xFF and its count 0.

// First layout: device 3 carries the base in its register 0x80.
inline void direct_base(Machine &m, uint16_t reg80)
{
    m.pci.set16(3, 0, 0x00, VENDOR);
    m.pci.set16(3, 0, 0x02, DEV3_ID);
    m.pci.set16(3, 0, 0x80, reg80);
    m.smbus.base = reg80 & 0xFFF0;
}

// Second layout: device 7's register 0x72 picks the device whose register
// 0xE2 carries the base.
inline void selected_base(Machine &m, uint8_t sel_byte, uint8_t dev, uint16_t regE2)
{
    m.pci.set8(7, 0, 0x72, sel_byte);
    m.pci.set16(dev, 0, 0xE2, regE2);
    m.smbus.base = regE2 & 0xFFFE;
}

// A board whose controller at SMB_BASE returns `block` correctly.
inline Machine with_block(std::vector<uint8_t> block, int finish_after = -1)
{
    Machine m = machine();
    direct_base(m, SMB_BASE);
    m.smbus = sim::Smbus::behaving(SMB_BASE, std::move(block), finish_after);
    return m;
}

// A full block whose byte 6 is `fsb`.
inline std::vector<uint8_t> block_with_fsb(uint8_t fsb)
{
    return {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, fsb, 0x88};
}

inline std::vector<std::string> lines(const std::vector<Event> &evs)
{
    std::vector<std::string> out;
    for (const auto &e : evs)
        out.push_back(sim::describe(e));
    return out;
}

inline size_t index_of(const Machine &m, Ev kind)
{
    for (size_t i = 0; i < m.trace.size(); i++)
        if (m.trace[i].kind == kind)
            return i;
    return m.trace.size();
}

// Port traffic of the discovery: everything before the screen clear.
inline std::vector<Event> discovery_trace(const Machine &m)
{
    std::vector<Event> out;
    for (size_t i = 0; i < index_of(m, Ev::Clear); i++)
        if (m.trace[i].kind != Ev::Cursor)
            out.push_back(m.trace[i]);
    return out;
}

// One access to the controller and what its delay wrote.
struct Access {
    Event event;
    std::vector<uint8_t> delay; // bytes written to 0xEB right after it
};

// Every access to the controller's block, in order, each with the delay
// writes that followed it. Fails the test if any other port is touched
// after the discovery, or a delay write stands anywhere else.
inline std::vector<Access> controller_accesses(const Machine &m)
{
    std::vector<Access> out;
    for (size_t i = index_of(m, Ev::Clear); i < m.trace.size(); i++) {
        const Event &e = m.trace[i];
        if (e.kind != Ev::In && e.kind != Ev::Out && e.kind != Ev::Pause)
            continue;
        if (e.kind == Ev::Out && e.port == Machine::DELAY_PORT) {
            EXPECT_FALSE(out.empty()) << "delay write before any controller access";
            if (!out.empty())
                out.back().delay.push_back(uint8_t(e.value));
            continue;
        }
        EXPECT_TRUE(e.kind != Ev::Pause && e.width == 8 && e.port >= m.smbus.base && e.port < m.smbus.base + 8)
            << "outside the controller's block: " << sim::describe(e);
        out.push_back({e, {}});
    }
    return out;
}

// "r0" for a read at base+0, "w4" for a write at base+4, with the byte.
inline std::string brief(const Machine &m, const Access &a)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%c%u:%02X", a.event.kind == Ev::In ? 'r' : 'w',
             unsigned(a.event.port - m.smbus.base), unsigned(a.event.value));
    return buf;
}

inline std::vector<std::string> briefs(const Machine &m)
{
    std::vector<std::string> out;
    for (const auto &a : controller_accesses(m))
        out.push_back(brief(m, a));
    return out;
}

// The rows of text written as DOS text (each ending CR LF), without their
// line ends.
inline std::vector<std::string> text_rows(const std::string &out)
{
    std::vector<std::string> rows;
    for (size_t at = 0, nl; (nl = out.find("\r\n", at)) != std::string::npos; at = nl + 2)
        rows.push_back(out.substr(at, nl - at));
    return rows;
}

// A file of the source tree, whole; the documents and VERSION, which the
// programs' texts are held to.
inline std::string source_file(const std::string &path)
{
    std::ifstream f(std::string(FSBPROBE_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(f.good()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(f), {}};
}

// The release's version, as VERSION holds it.
inline std::string version()
{
    std::string v = source_file("VERSION");
    v.erase(v.find_last_not_of(" \r\n") + 1);
    return v;
}

} // namespace board
