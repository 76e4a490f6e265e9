// The block read from the clock generator: the controller traffic, its
// bounds, what is stored, and the delay after every access.
#include "board.h"

using namespace board;

namespace {

ON_BOTH(BlockRead);

// 2 x 100 idle attempts, the transaction start, a first poll run out, the
// count, 255 bytes each behind a poll run out, and the closing clear.
constexpr size_t MOST_ACCESSES = 2 * 100 + 3 + 30 + 1 + 255 * (30 + 3) + 1;

// Every access is followed by exactly 30 writes of its own byte to 0xEB.
void expect_delays(const Machine &m)
{
    for (const auto &a : controller_accesses(m))
        EXPECT_EQ(a.delay, std::vector<uint8_t>(30, uint8_t(a.event.value))) << brief(m, a);
}

TEST_P(BlockRead, WorkedExample)
{
    Machine m = with_block({0xA1, 0xB2, 0xC3});
    run(m);
    std::vector<std::string> want = {"w0:FF", "r0:00", "w4:D3", "w3:00", "w2:68", "r0:C1", "r5:03",
                                     "r0:C1", "r7:A1", "w0:80", "r0:C1", "r0:C1", "r7:B2", "w0:80",
                                     "r0:C1", "r0:C1", "r7:C3", "w0:80", "r0:42", "w0:FF"};
    EXPECT_EQ(briefs(m), want);
    expect_delays(m);
    auto v = view(m);
    EXPECT_EQ(v.byte_count, 3);
    EXPECT_EQ(v.bytes_received, 3);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 4), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0x00}));
    EXPECT_EQ(v.smbus_port, SMB_BASE);
}

TEST_P(BlockRead, CountZeroReadsNoByte)
{
    Machine m = with_block({});
    run(m);
    std::vector<std::string> want = {"w0:FF", "r0:00", "w4:D3", "w3:00", "w2:68", "r0:C1", "r5:00", "w0:FF"};
    EXPECT_EQ(briefs(m), want);
    expect_delays(m);
    auto v = view(m);
    EXPECT_EQ(v.bytes_received, 0);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 256), std::vector<uint8_t>(256, 0));
}

TEST_P(BlockRead, FinishedStatusEndsTheBlockEarly)
{
    Machine m = with_block({1, 2, 3, 4, 5, 6, 7, 8}, 3);
    run(m);
    EXPECT_EQ(controller_accesses(m).size(), 20u);
    expect_delays(m);
    auto v = view(m);
    EXPECT_EQ(v.byte_count, 8);
    EXPECT_EQ(v.bytes_received, 3);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 5), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
}

// Idle is a status of 00h and nothing else: busy with bit 0 set, and with
// bit 0 clear but another bit set (40h, 02h), alike.
TEST_P(BlockRead, IdleWaitGivesUpAfter100AttemptsAndStartsAnyway)
{
    for (uint8_t busy : {0x01, 0x40, 0x02}) {
        Machine m = with_block({1, 2, 3});
        std::vector<uint8_t> script(100, busy); // busy at every idle attempt
        for (size_t i = 1; i < m.smbus.status.size(); i++)
            script.push_back(m.smbus.status[i]);
        m.smbus.status = script;
        run(m);
        auto b = briefs(m);
        char read[8];
        snprintf(read, sizeof read, "r0:%02X", busy);
        ASSERT_GE(b.size(), 203u) << read;
        for (size_t i = 0; i < 200; i += 2) {
            EXPECT_EQ(b[i], "w0:FF") << read << ", attempt " << i / 2;
            EXPECT_EQ(b[i + 1], read) << "attempt " << i / 2 << " did not wait out a status of " << read;
        }
        EXPECT_EQ(std::vector<std::string>(b.begin() + 200, b.begin() + 203),
                  (std::vector<std::string>{"w4:D3", "w3:00", "w2:68"}))
            << read;
        EXPECT_EQ(b.size(), 200 + 18u) << read;
        EXPECT_EQ(view(m).bytes_received, 3) << read;
    }
}

TEST_P(BlockRead, PollsThatNeverSeeReadyStillReadEveryByte)
{
    Machine m = with_block({0x0A, 0x0B, 0x0C});
    m.smbus.status = {0x00};
    m.smbus.status_after = 0x00; // never 0xC1, never 0x42
    run(m);
    auto b = briefs(m);
    ASSERT_EQ(b.size(), 136u) << "the accesses of polls that never see ready";
    // 30 polls before the count, 30 before the first byte, 31 status reads
    // (finished check and poll) before each later one.
    EXPECT_EQ(b[35], "r5:03");
    EXPECT_EQ(b[66], "r7:0A");
    EXPECT_EQ(b[67 + 1 + 31], "r7:0B");
    EXPECT_EQ(b.back(), "w0:FF");
    expect_delays(m);
    auto v = view(m);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 3), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
}

TEST_P(BlockRead, EveryReadAllOnesMakesTheMostAccessesAndSpareData255)
{
    Machine m = machine();
    direct_base(m, SMB_BASE);
    m.smbus.base = SMB_BASE; // a controller that answers 0xFF to everything
    m.smbus.count = 0xFF;
    run(m);
    EXPECT_EQ(controller_accesses(m).size(), MOST_ACCESSES);
    expect_delays(m);
    auto v = view(m);
    EXPECT_EQ(v.byte_count, 255);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 255), std::vector<uint8_t>(255, 0xFF));
    EXPECT_EQ(v.data[255], 0x00);
}

TEST_P(BlockRead, Count255StoresAtMost255Bytes)
{
    std::vector<uint8_t> block(255);
    for (int i = 0; i < 255; i++)
        block[i] = uint8_t(i + 1);
    Machine m = with_block(block, 0);
    run(m);
    EXPECT_EQ(controller_accesses(m).size(), 8 + 4 * 255u);
    auto v = view(m);
    EXPECT_EQ(std::vector<uint8_t>(v.data, v.data + 255), block);
    EXPECT_EQ(v.data[255], 0x00);
}

TEST_P(BlockRead, StatusComparesAreWholeBytes)
{
    // 0xC3 in a poll is not ready; 0x43 after an acknowledgment does not end
    // the block.
    Machine m = with_block({1, 2});
    m.smbus.status = {0x00, 0xC3, 0xC1, 0xC1, 0x43, 0xC1, 0x42};
    run(m);
    std::vector<std::string> want = {"w0:FF", "r0:00", "w4:D3", "w3:00", "w2:68", "r0:C3", "r0:C1",
                                     "r5:02", "r0:C1", "r7:01", "w0:80", "r0:43", "r0:C1", "r7:02",
                                     "w0:80", "r0:42", "w0:FF"};
    EXPECT_EQ(briefs(m), want);
    EXPECT_EQ(view(m).bytes_received, 2);
}

size_t ports_after_clear(const Machine &m)
{
    size_t n = 0;
    for (size_t i = index_of(m, Ev::Clear); i < m.trace.size(); i++)
        n += m.trace[i].kind == Ev::In || m.trace[i].kind == Ev::Out;
    return n;
}

TEST_P(BlockRead, UnusableBaseGetsNoAccessAtAll)
{
    struct Case {
        uint16_t regE2;
        bool usable;
    };
    // Beside zero and the top of the port space: blocks over the delay port
    // 0xEB or over the configuration ports 0xCF8-0xCFF.
    for (Case c : {Case{0x0000, false}, Case{0xFFFE, false}, Case{0xFFFA, false}, Case{0xFFFC, false},
                   Case{0xFFF8, true}, Case{0xFFE0, true}, Case{0x0008, true}, Case{0x00E2, true},
                   Case{0x00E4, false}, Case{0x00EA, false}, Case{0x00EC, true}, Case{0x0CF0, true},
                   Case{0x0CF2, false}, Case{0x0CFE, false}, Case{0x0D00, true}}) {
        Machine m = machine();
        selected_base(m, 0x00, 17, c.regE2);
        uint16_t base = c.regE2 & 0xFFFE;
        m.smbus = sim::Smbus::behaving(base, block_with_fsb(0x00));
        int status = run(m);
        size_t after_clear = ports_after_clear(m);
        if (c.usable) {
            EXPECT_EQ(after_clear, 40u * 31) << std::hex << base;
            EXPECT_EQ(status, 1) << std::hex << base;
        } else {
            EXPECT_EQ(after_clear, 0u) << std::hex << base;
            EXPECT_EQ(status, 0) << std::hex << base;
            EXPECT_EQ(m.stdout_bytes, std::string("CPU FSB = Unknow !\r\r\n"));
        }
    }
    // 0xFFF0: device 3 answering all ones in the first layout.
    Machine m = machine();
    direct_base(m, 0xFFFF);
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(ports_after_clear(m), 0u);
}

} // namespace
