// Discovery of the SMBus controller's base through PCI configuration space.
#include "board.h"

using namespace board;

namespace {

ON_BOTH(Discovery);

std::string out32(uint32_t v, bool irq = false)
{
    return sim::describe({.kind = Ev::Out, .width = 32, .port = 0xCF8, .value = v, .irq = irq});
}

std::string in(uint8_t width, uint16_t port, uint32_t v, bool irq = false)
{
    return sim::describe({.kind = Ev::In, .width = width, .port = port, .value = v, .irq = irq});
}

std::string pause()
{
    return sim::describe({.kind = Ev::Pause, .irq = false});
}

const std::string cli = "cli", sti = "sti";

TEST_P(Discovery, DirectLayoutReadsDevice3Register80)
{
    // Bits 3-0 are cleared, whatever they hold, and device 7 plays no part.
    for (uint16_t reg80 : {0xE800, 0xE80F}) {
        Machine m = machine();
        selected_base(m, 0xFF, 8, 0x4000); // a second layout that must not count
        direct_base(m, reg80);
        run(m);
        EXPECT_EQ(view(m).word_data, 0xE800);
        EXPECT_EQ(view(m).smbus_port, 0xE800);
        std::vector<std::string> want = {cli,
                                         out32(0x80001800),
                                         in(32, 0xCFC, uint32_t(DEV3_ID) << 16 | VENDOR),
                                         out32(0x80001880),
                                         in(16, 0xCFC, reg80),
                                         pause(),
                                         sti};
        EXPECT_EQ(lines(discovery_trace(m)), want) << std::hex << reg80;
    }
}

TEST_P(Discovery, SelectorBitsPickTheDeviceWithTheBase)
{
    struct Case {
        uint8_t sel;
        uint8_t dev;
        uint32_t address;
    };
    // Only bits 3-2 count; selector 0 is device 17.
    for (Case c : {Case{0xF3, 17, 0x800088E0}, Case{0xF7, 3, 0x800018E0}, Case{0xFB, 6, 0x800030E0},
                   Case{0xFF, 8, 0x800040E0}, Case{0x00, 17, 0x800088E0}, Case{0x08, 6, 0x800030E0}}) {
        Machine m = machine();
        selected_base(m, c.sel, c.dev, 0x6C0F); // bits 3-1 stay, bit 0 goes
        run(m);
        EXPECT_EQ(view(m).word_data, 0x6C0E);
        // Device 3 is absent unless the selector names it.
        uint32_t id = c.dev == 3 ? 0x00000000 : 0xFFFFFFFF;
        std::vector<std::string> want = {cli,
                                         out32(0x80001800),
                                         in(32, 0xCFC, id),
                                         out32(0x80003870),
                                         in(8, 0xCFE, c.sel),
                                         pause(),
                                         out32(c.address),
                                         in(16, 0xCFE, 0x6C0F),
                                         pause(),
                                         sti};
        EXPECT_EQ(lines(discovery_trace(m)), want) << "selector byte " << std::hex << int(c.sel);
    }
}

TEST_P(Discovery, OtherDevice3IdTakesTheSelectorPathEvenWithAPlausibleRegister80)
{
    Machine m = machine();
    m.pci.set32(3, 0, 0x00, 0x15640000 | VENDOR);
    m.pci.set16(3, 0, 0x80, 0xE800);
    selected_base(m, 0x04, 3, 0x5000); // selector 1: device 3's register 0xE2
    run(m);
    EXPECT_EQ(view(m).word_data, 0x5000);
}

TEST_P(Discovery, NothingAnsweringGivesFFFE)
{
    Machine m = machine();
    run(m);
    EXPECT_EQ(view(m).word_data, 0xFFFE);
    std::vector<std::string> want = {cli,
                                     out32(0x80001800),
                                     in(32, 0xCFC, 0xFFFFFFFF),
                                     out32(0x80003870),
                                     in(8, 0xCFE, 0xFF),
                                     pause(),
                                     out32(0x800040E0),
                                     in(16, 0xCFE, 0xFFFF),
                                     pause(),
                                     sti};
    EXPECT_EQ(lines(discovery_trace(m)), want);
}

TEST_P(Discovery, DirectLayoutWithRegister80AllOnesGivesFFF0)
{
    Machine m = machine();
    direct_base(m, 0xFFFF);
    run(m);
    EXPECT_EQ(view(m).word_data, 0xFFF0);
}

TEST_P(Discovery, InterruptsEnabledAfterwardsEvenWhenEnteredDisabled)
{
    for (bool at_start : {true, false}) {
        Machine m = machine();
        direct_base(m, SMB_BASE);
        m.irq_enabled = at_start;
        run(m);
        auto d = discovery_trace(m);
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d.front().kind, Ev::IrqOff);
        EXPECT_EQ(d.back().kind, Ev::IrqOn);
        for (size_t i = 1; i + 1 < d.size(); i++)
            EXPECT_FALSE(d[i].irq) << sim::describe(d[i]);
        for (size_t i = index_of(m, Ev::Clear); i < m.trace.size(); i++)
            EXPECT_TRUE(m.trace[i].irq) << sim::describe(m.trace[i]);
    }
}

} // namespace
