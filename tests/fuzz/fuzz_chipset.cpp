// Fuzzes what the chipset answers: the configuration registers of devices
// 3, 7, 6, 8 and 17, and the SMBus controller's status, count and block.
#include <cstring>

#include "platform/sim/host.h"
#include "tests/fuzz/cases.h"
#include "tests/fuzz/fuzz.h"

using fuzzcase::broken;

namespace {

constexpr uint16_t ROOT = 0x0800, ROOT_ENV = 0x0900, PROGRAM = 0x1000;
constexpr size_t MOST_ACCESSES = 2 * 100 + 3 + 30 + 1 + 255 * (30 + 3) + 1;
constexpr uint8_t BEYOND_BLOCK = 0xA5; // the 256th block byte, were one read

// Where the controller's base must come from, read off the registers as
// the board's documentation gives them.
uint16_t expected_base(const fuzzcase::Chipset &c)
{
    uint32_t id = c.present & fuzzcase::DEV3 ? c.dev3_id : 0xFFFFFFFF;
    if ((id >> 16) == 0x1563)
        return (c.present & fuzzcase::DEV3 ? c.dev3_reg80 : 0xFFFF) & 0xFFF0;
    uint8_t sel = ((c.present & fuzzcase::DEV7 ? c.dev7_reg72 : 0xFF) >> 2) & 3;
    const uint8_t flag[4] = {fuzzcase::DEV17, fuzzcase::DEV3, fuzzcase::DEV6, fuzzcase::DEV8};
    return (c.present & flag[sel] ? c.regE2[sel] : 0xFFFF) & 0xFFFE;
}

// A block of eight ports that is neither at 0 nor device 3's all-ones, fits
// below 0x10000 and keeps clear of the delay port and the configuration
// ports.
bool usable(uint16_t base)
{
    auto clear_of = [&](uint32_t lo, uint32_t hi) { return base + 7u < lo || base > hi; };
    return base != 0 && base != 0xFFF0 && base <= 0xFFF8 && clear_of(0xEB, 0xEB) && clear_of(0xCF8, 0xCFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzcase::Reader r(data, size);
    fuzzcase::Chipset c = fuzzcase::read_chipset(r);

    sim::Machine &m = fuzzcase::fresh_machine();
    m.make_psp(ROOT, ROOT, ROOT_ENV);
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM, ROOT, ROOT_ENV);
    m.current_psp = PROGRAM;
    const uint8_t devs[5] = {3, 7, 6, 8, 17};
    for (int i = 0; i < 5; i++)
        if (c.present & (1 << i))
            m.pci.add(devs[i]);
    if (c.present & fuzzcase::DEV3) {
        m.pci.set32(3, 0, 0x00, c.dev3_id);
        m.pci.set16(3, 0, 0x80, c.dev3_reg80);
    }
    if (c.present & fuzzcase::DEV7)
        m.pci.set8(7, 0, 0x72, c.dev7_reg72);
    const uint8_t sel_dev[4] = {17, 3, 6, 8};
    for (int i = 0; i < 4; i++)
        if (c.present & (i == 0 ? fuzzcase::DEV17 : i == 1 ? fuzzcase::DEV3 : i == 2 ? fuzzcase::DEV6 : fuzzcase::DEV8))
            m.pci.set16(sel_dev[i], 0, 0xE2, c.regE2[i]);

    const uint16_t base = expected_base(c);
    m.smbus.base = base;
    m.smbus.status = c.status;
    m.smbus.status_after = c.status_after;
    m.smbus.count = c.count;
    m.smbus.block = c.block;
    m.smbus.block_after = BEYOND_BLOCK;
    if (m.smbus.block.size() > 255)
        m.smbus.block.resize(255);

    int status = sim::run_program(m);
    sim::ProgramView v = sim::program_view();

    if (v.word_data != base)
        broken("the base is not the one the registers name");
    size_t in_block = 0;
    for (const auto &e : m.trace) {
        if (e.kind != sim::Ev::In && e.kind != sim::Ev::Out)
            continue;
        bool pci = e.port == 0xCF8 || (e.port >= 0xCFC && e.port <= 0xCFF);
        bool block = e.width == 8 && e.port >= base && uint32_t(e.port) - base < 8;
        bool delay = e.kind == sim::Ev::Out && e.width == 8 && e.port == 0xEB;
        if (!pci && !(usable(base) && (block || delay)))
            broken("a port outside the configuration registers, the block and the delay port");
        in_block += block && usable(base);
    }
    if (in_block > MOST_ACCESSES)
        broken("more controller accesses than the bounds allow");
    if (v.data[255] != 0 || m.smbus.block_reads > 255)
        broken("data[255] written");
    if (m.exit_status < 0)
        broken("the run did not end");

    // The outcome follows the seventh byte read from the block, if one was.
    const char *line = "CPU FSB = Unknow !\r\r\n";
    const char *entry = "MBCLK=Unknow";
    int want = 0;
    if (v.bytes_received >= 7) {
        uint8_t byte6 = m.smbus.block.size() > 6 ? m.smbus.block[6] : BEYOND_BLOCK;
        if (v.data[6] != byte6)
            broken("data[6] is not the byte received");
        if ((byte6 & 0x0F) == 0)
            want = 1, line = "CPU FSB = 100MHz\r\r\n", entry = "MBCLK=100MHz";
        else if ((byte6 & 0x0F) == 1)
            want = 2, line = "CPU FSB = 133MHz\r\r\n", entry = "MBCLK=133MHz";
    } else if (m.smbus.block_reads >= 7) {
        broken("seven bytes read but fewer counted");
    }
    if (status != want || m.stdout_bytes != line)
        broken("the outcome does not follow the received byte 6");
    if (m.peek_bytes(ROOT_ENV, 0, 14) != std::string(entry) + std::string(2, '\0'))
        broken("MBCLK is not the outcome");
    return 0;
}
