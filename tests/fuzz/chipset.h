// The chipset side of the fuzz targets: a generated chipset laid into the
// simulated machine, a watch on every port access as it happens, and the
// invariants a run over that chipset must keep.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/host.h"
#include "tests/fuzz/cases.h"
#include "tests/fuzz/fuzz.h"

namespace fuzzcase {

constexpr size_t MOST_ACCESSES = 2 * 100 + 3 + 30 + 1 + 255 * (30 + 3) + 1;
constexpr uint8_t BEYOND_BLOCK = 0xA5; // the 256th block byte, were one read

// The device each base selector names, and its flag in Chipset::present.
constexpr uint8_t SEL_DEV[4] = {17, 3, 6, 8};
constexpr uint8_t SEL_FLAG[4] = {DEV17, DEV3, DEV6, DEV8};

// Where the controller's base must come from, read off the registers as
// the board's documentation gives them.
inline uint16_t expected_base(const Chipset &c)
{
    uint32_t id = c.present & DEV3 ? c.dev3_id : 0xFFFFFFFF;
    if ((id >> 16) == 0x1563)
        return (c.present & DEV3 ? c.dev3_reg80 : 0xFFFF) & 0xFFF0;
    uint8_t sel = ((c.present & DEV7 ? c.dev7_reg72 : 0xFF) >> 2) & 3;
    return (c.present & SEL_FLAG[sel] ? c.regE2[sel] : 0xFFFF) & 0xFFFE;
}

// A block of eight ports that is neither at 0 nor device 3's all-ones, fits
// below 0x10000 and keeps clear of the delay port and the configuration
// ports.
inline bool usable(uint16_t base)
{
    auto clear_of = [&](uint32_t lo, uint32_t hi) { return base + 7u < lo || base > hi; };
    return base != 0 && base != 0xFFF0 && base <= 0xFFF8 && clear_of(0xEB, 0xEB) && clear_of(0xCF8, 0xCFF);
}

// The devices that answer, their registers, and the controller at the base
// they name.
inline void lay_chipset(sim::Machine &m, const Chipset &c)
{
    const uint8_t devs[5] = {3, 7, 6, 8, 17};
    for (int i = 0; i < 5; i++)
        if (c.present & (1 << i))
            m.pci.add(devs[i]);
    if (c.present & DEV3) {
        m.pci.set32(3, 0, 0x00, c.dev3_id);
        m.pci.set16(3, 0, 0x80, c.dev3_reg80);
    }
    if (c.present & DEV7)
        m.pci.set8(7, 0, 0x72, c.dev7_reg72);
    for (int i = 0; i < 4; i++)
        if (c.present & SEL_FLAG[i])
            m.pci.set16(SEL_DEV[i], 0, 0xE2, c.regE2[i]);

    m.smbus.base = expected_base(c);
    m.smbus.status = c.status;
    m.smbus.status_after = c.status_after;
    m.smbus.reactive_after = (c.present & STUCK) != STUCK;
    m.smbus.count = c.count;
    m.smbus.block = c.block;
    m.smbus.block_after = BEYOND_BLOCK;
    if (m.smbus.block.size() > 255)
        m.smbus.block.resize(255);
}

// Every port access, checked as it happens.
struct Watch {
    uint16_t base;
    bool usable;
    size_t in_block = 0;
    bool stray = false;
};

// Called for each of up to 270,000 events a run: kept out of the
// sanitizers' reach, as the simulated machine is.
__attribute__((no_sanitize("address", "undefined"))) inline void watch(void *ctx, const sim::Event &e)
{
    Watch &w = *static_cast<Watch *>(ctx);
    if (e.port == 0xEB && e.kind == sim::Ev::Out && e.width == 8) { // 30 of every 31 events
        w.stray |= !w.usable;
        return;
    }
    if (e.kind != sim::Ev::In && e.kind != sim::Ev::Out)
        return;
    bool pci = sim::Pci::claims(e.port);
    bool block = e.width == 8 && e.port >= w.base && uint32_t(e.port) - w.base < 8;
    if (!pci && !(w.usable && block))
        w.stray = true;
    w.in_block += block && w.usable;
}

inline void start_watch(sim::Machine &m, Watch &w)
{
    w = Watch{m.smbus.base, usable(m.smbus.base)};
    m.observer_ctx = &w;
    m.observer = watch;
}

// What the run must have reported, by the seventh block byte if one came.
struct Outcome {
    int status;
    std::string line, value;
};

// The invariants of a run over the chipset, whatever DOS's memory holds;
// returns the outcome the run must report.
// A run that drove the machine: the base, the bounds, data[6] and the line.
// With `report` the line is the first of standard output (/V's report
// follows it); otherwise it is all of it.
inline Outcome check_chipset_run(sim::Machine &m, const Watch &w, bool report = false)
{
    sim::ProgramView v = sim::program_view();
    if (m.runaway)
        broken("the run went on past the event bound: a hang");
    if (v.word_data != m.smbus.base)
        broken("the base is not the one the registers name");
    if (w.stray)
        broken("a port outside the configuration registers, the block and the delay port");
    if (w.in_block > MOST_ACCESSES)
        broken("more controller accesses than the bounds allow");
    if (v.data[255] != 0 || m.smbus.block_reads > 255)
        broken("data[255] written");
    if (m.exit_status < 0)
        broken("the run did not end");

    Outcome o{0, "CPU FSB = Unknow !\r\r\n", "Unknow"};
    if (v.bytes_received >= 7) {
        uint8_t byte6 = m.smbus.block.size() > 6 ? m.smbus.block[6] : BEYOND_BLOCK;
        if (v.data[6] != byte6)
            broken("data[6] is not the byte received");
        if ((byte6 & 0x0F) == 0)
            o = {1, "CPU FSB = 100MHz\r\r\n", "100MHz"};
        else if ((byte6 & 0x0F) == 1)
            o = {2, "CPU FSB = 133MHz\r\r\n", "133MHz"};
    } else if (m.smbus.block_reads >= 7) {
        broken("seven bytes read but fewer counted");
    }
    if (report ? m.stdout_bytes.compare(0, o.line.size(), o.line) != 0 : m.stdout_bytes != o.line)
        broken("the line does not follow the received byte 6");
    return o;
}

} // namespace fuzzcase
