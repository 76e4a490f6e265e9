// MBCLK in the root interpreter's environment: the update's algorithm, its
// room test, the parent walk, and the guards against malformed structures.
#include <cstring>

#include "board.h"
#include "env/environment.h"

using namespace board;
using namespace std::string_literals;

namespace {

constexpr int STORED = -1; // the entry is in

// Runs the update in a fresh process, as the publication step would, and
// gives its outcome as the run turns it into a status: STORED, or 1 for any
// failure. The update itself always returns to its caller.
int set_variable(Machine &m, const char *name, const char *value)
{
    uint8_t result = 0xFF;
    int status = sim::run_in_process(m, [&] {
        szpEnvironment_Var = name;
        vSet_Environment_Variable(value);
        result = env_result;
    });
    EXPECT_EQ(status, -1) << "the update ended the process itself";
    return result == ENV_STORED ? STORED : 1;
}

uint32_t block_start(uint16_t seg)
{
    return Machine::linear(seg, 0);
}

// Every byte the program wrote lies inside [seg:0, seg:size).
void expect_writes_inside(const Machine &m, uint16_t seg, uint32_t size)
{
    for (const auto &e : m.events(Ev::MemWrite))
        EXPECT_TRUE(e.addr >= block_start(seg) && e.addr < block_start(seg) + size) << sim::describe(e);
}

struct Case {
    const char *what;
    uint16_t paragraphs;
    std::string before; // from offset 0; the rest of the block is `fill`
    const char *name;
    const char *value;
    std::string after; // from offset 0; the rest must be as before
    int status;
    uint8_t fill = 0;
};

const std::string E20 = "ABCDEFGHIJ=KLMNOPQRS"; // a 20-character entry
const std::string E17 = "ABCDEFGHIJKLMNOP="; // with its NUL 18 bytes
const std::string E18 = "ABCDEFGHIJKLMNOPQ="; // with its NUL 19 bytes
const std::string V124(124, 'v'); // with MBCLK one character too many

const std::vector<Case> cases = {
    {"empty environment", 16, "\0"s, "MBCLK", "100MHz", "MBCLK=100MHz\0\0"s, STORED},
    {"replaced and moved last", 16, "A=1\0MBCLK=133MHz\0B=2\0\0"s, "MBCLK", "100MHz",
     "A=1\0B=2\0MBCLK=100MHz\0\0"s, STORED},
    {"every entry of the name dropped", 16, "X=1\0MBCLK=1\0Y=2\0MBCLK=2\0Z=3\0\0"s, "MBCLK", "100MHz",
     "X=1\0Y=2\0Z=3\0MBCLK=100MHz\0\0"s, STORED},
    {"empty value dropped", 16, "MBCLK=\0A=1\0\0"s, "MBCLK", "133MHz", "A=1\0MBCLK=133MHz\0\0"s, STORED},
    {"lower case kept", 16, "mbclk=133MHz\0\0"s, "MBCLK", "100MHz", "mbclk=133MHz\0MBCLK=100MHz\0\0"s, STORED},
    {"longer, shorter and bare names kept", 16, "MBCLKX=1\0MBCL=2\0MBCLK\0\0"s, "MBCLK", "Unknow",
     "MBCLKX=1\0MBCL=2\0MBCLK\0MBCLK=Unknow\0\0"s, STORED},
    {"name upper-cased, value not", 16, "\0"s, "mbClk", "AbC", "MBCLK=AbC\0\0"s, STORED},
    {"only a-z change in a name", 16, "\0"s, "m1-\x81z{", "v", "M1-\x81Z{=v\0\0"s, STORED},
    {"an empty-value entry of its own name", 16, "\0"s, "MBCLK", "=", "MBCLK==\0\0"s, STORED},
    {"room: 14 free bytes are enough", 2, E17 + "\0\0"s, "MBCLK", "100MHz", E17 + "\0MBCLK=100MHz\0\0"s, STORED},
    {"room: 13 free bytes are not", 2, E18 + "\0\0"s, "MBCLK", "100MHz", E18 + "\0\0"s, 1},
    {"no room after the old entry is dropped", 2, "MBCLK=X\0"s + E20 + "\0\0"s, "MBCLK", "100MHz",
     E20 + "\0\0"s, 1},
    {"bytes behind the closing NUL", 4, "A=1\0\0"s, "MBCLK", "100MHz", "A=1\0MBCLK=100MHz\0\0"s, STORED, 'Q'},
    {"empty value stores nothing", 16, "A=1\0MBCLK=133MHz\0\0"s, "MBCLK", "", "A=1\0MBCLK=133MHz\0\0"s, 1},
    {"name and value over 128 characters", 16, "MBCLK=1\0\0"s, "MBCLK", V124.c_str(),
     "MBCLK=1\0\0"s, 1},
};

// Lays the case's block, runs `update`, and checks the block, what lies
// past it, and where the writes went.
void check_case(const Case &c, Machine &m, const std::function<int(Machine &)> &update, int want_status)
{
    m.make_env(ROOT_ENV, c.paragraphs, c.before, 'M', c.fill);
    const uint32_t size = c.paragraphs * 16u;
    std::string before = m.peek_bytes(ROOT_ENV, 0, size);
    std::string outside = m.peek_bytes(ROOT_ENV, uint16_t(size), 64);
    EXPECT_EQ(update(m), want_status) << c.what;
    std::string now = m.peek_bytes(ROOT_ENV, 0, size);
    EXPECT_EQ(now.substr(0, c.after.size()), c.after) << c.what;
    EXPECT_EQ(now.substr(c.after.size()), before.substr(c.after.size())) << c.what;
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, uint16_t(size), 64), outside) << c.what;
    expect_writes_inside(m, ROOT_ENV, size);
}

TEST(Environment, Update)
{
    for (const Case &c : cases) {
        Machine m = machine();
        check_case(c, m, [&](Machine &mm) { return set_variable(mm, c.name, c.value); }, c.status);
    }
}

// A board whose run publishes `value`, and the run's own status for it.
struct Outcome {
    uint8_t fsb_byte;
    int status;
};
bool outcome_for(const char *value, Outcome &o)
{
    if (!strcmp(value, "100MHz"))
        o = {0x00, 1};
    else if (!strcmp(value, "133MHz"))
        o = {0x01, 2};
    else if (!strcmp(value, "Unknow"))
        o = {0x05, 0};
    else
        return false;
    return true;
}

ON_BOTH(EnvironmentRun);

// The rows the probe itself can produce, through the whole run.
TEST_P(EnvironmentRun, UpdateThroughTheRun)
{
    int ran = 0;
    for (const Case &c : cases) {
        Outcome o;
        if (strcmp(c.name, "MBCLK") != 0 || !outcome_for(c.value, o))
            continue;
        Machine m = with_block(block_with_fsb(o.fsb_byte));
        check_case(c, m, [&](Machine &mm) { return run(mm); }, c.status == STORED ? o.status : 1);
        ran++;
    }
    EXPECT_GE(ran, 10);
}

TEST(Environment, ValueTooLongIsRefusedOnlyPast128)
{
    std::string v122(122, 'v'); // MBCLK + 122 = 127 characters
    std::string v123(123, 'v'); // 128: the most that fits
    Machine m = machine();
    EXPECT_EQ(set_variable(m, "MBCLK", v123.c_str()), STORED);
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 131), "MBCLK=" + v123 + "\0\0"s);
    EXPECT_EQ(set_variable(m, "MBCLK", v122.c_str()), STORED);
}

TEST(Environment, EmptyValueTouchesNothing)
{
    Machine m = machine();
    EXPECT_EQ(set_variable(m, "MBCLK", ""), 1);
    EXPECT_TRUE(m.events(Ev::MemWrite).empty());
    EXPECT_EQ(std::string(szEnvironment_Str, sizeof szEnvironment_Str), std::string(130, '\0'));
}

// ---- which block: the parent chain --------------------------------------

TEST_P(EnvironmentRun, OnlyTheRootInterpretersBlockChanges)
{
    Machine m = with_block(block_with_fsb(0x00));
    const uint16_t shell = 0x0A00, shell_env = 0x0B00;
    m.make_psp(shell, ROOT_PSP, shell_env);
    m.make_env(shell_env, 8, "MBCLK=133MHz\0\0"s);
    m.make_psp(PROGRAM_PSP, shell, PROGRAM_ENV);
    m.make_env(PROGRAM_ENV, 8, "MBCLK=133MHz\0\0"s);
    std::string shell_before = m.peek_bytes(shell_env, 0, 128);
    std::string prog_before = m.peek_bytes(PROGRAM_ENV, 0, 128);
    EXPECT_EQ(run(m), 1);
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 14), "MBCLK=100MHz\0\0"s);
    EXPECT_EQ(m.peek_bytes(shell_env, 0, 128), shell_before);
    EXPECT_EQ(m.peek_bytes(PROGRAM_ENV, 0, 128), prog_before);
    expect_writes_inside(m, ROOT_ENV, 256);
}

TEST_P(EnvironmentRun, ASelfParentedProgramIsItsOwnRoot)
{
    Machine m = with_block(block_with_fsb(0x01));
    m.make_psp(PROGRAM_PSP, PROGRAM_PSP, PROGRAM_ENV);
    EXPECT_EQ(run(m), 2);
    EXPECT_EQ(m.peek_bytes(PROGRAM_ENV, 0, 23), "PATH=C:\\\0MBCLK=133MHz\0\0"s);
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 1), "\0"s);
}

// A chain of `hops` parents above the program, the last one the root.
Machine chain(int hops)
{
    Machine m = with_block(block_with_fsb(0x00));
    uint16_t seg = PROGRAM_PSP;
    for (int i = 0; i < hops - 1; i++) {
        uint16_t parent = uint16_t(0x2000 + 0x10 * i);
        m.make_psp(seg, parent, PROGRAM_ENV);
        seg = parent;
    }
    m.make_psp(seg, ROOT_PSP, PROGRAM_ENV);
    return m;
}

TEST_P(EnvironmentRun, ParentWalkFollowsAtMost64Hops)
{
    Machine m = chain(64);
    EXPECT_EQ(run(m), 1);
    EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 14), "MBCLK=100MHz\0\0"s);
    Machine far = chain(65);
    EXPECT_EQ(run(far), 1);
    EXPECT_EQ(far.peek_bytes(ROOT_ENV, 0, 1), "\0"s);
    EXPECT_TRUE(far.events(Ev::MemWrite).empty());
}

TEST_P(EnvironmentRun, MalformedStructuresAreFailuresThatWriteNothing)
{
    struct Guard {
        const char *what;
        std::function<void(Machine &)> spoil;
    };
    const std::vector<Guard> guards = {
        {"parent loop", [](Machine &m) {
             m.make_psp(PROGRAM_PSP, 0x0A00, PROGRAM_ENV);
             m.make_psp(0x0A00, PROGRAM_PSP, PROGRAM_ENV);
         }},
        {"parent field 0", [](Machine &m) { m.make_psp(PROGRAM_PSP, 0x0000, PROGRAM_ENV); }},
        {"environment field 0", [](Machine &m) { m.make_psp(ROOT_PSP, ROOT_PSP, 0x0000); }},
        {"MCB signature neither M nor Z", [](Machine &m) { m.make_env(ROOT_ENV, 16, "A=1\0\0"s, 'x'); }},
        {"MCB signature zero", [](Machine &m) { m.make_env(ROOT_ENV, 16, "A=1\0\0"s, '\0'); }},
        {"no closing NUL inside the block", [](Machine &m) {
             m.make_env(ROOT_ENV, 1, "MBCLK=1\0ABCDEFG="s);
             m.poke_bytes(uint16_t(ROOT_ENV + 1), 0, "\0\0"s); // the list ends only past the block
         }},
        {"entry runs past the block", [](Machine &m) { m.make_env(ROOT_ENV, 1, std::string(16, 'A')); }},
        {"block of 0 paragraphs", [](Machine &m) { m.make_env(ROOT_ENV, 0, ""s); }},
    };
    for (const auto &g : guards) {
        // A 133 MHz board: status 1 can only come from the failed update.
        Machine m = with_block(block_with_fsb(0x01));
        g.spoil(m);
        std::string env_before = m.peek_bytes(ROOT_ENV, 0, 256);
        EXPECT_EQ(run(m), 1) << g.what;
        EXPECT_TRUE(m.events(Ev::MemWrite).empty()) << g.what;
        EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 256), env_before) << g.what;
        EXPECT_EQ(m.stdout_bytes, "CPU FSB = 133MHz\r\r\n") << g.what;
    }
}

// COMMAND /E: takes up to 32 KB: blocks of 256 paragraphs and more, whose
// size does not fit in a byte, with a list that fills them nearly to the
// end. The entry goes last, the report gives the size and free bytes.
TEST_P(EnvironmentRun, RootEnvironmentsOfEverySizeDOSAllows)
{
    const uint16_t big_env = 0x3000; // its MCB clear of the program's 64 KiB too
    for (uint16_t paragraphs : {255, 256, 300, 2048}) {
        const size_t size = paragraphs * 16u;
        // Entries of 100 bytes up to 20 bytes short of the block's end.
        std::string list;
        for (int i = 0; list.size() + 100 + 20 < size; i++) {
            std::string e = "V" + std::to_string(i) + "=";
            list += e + std::string(99 - e.size(), 'x') + '\0';
        }
        const std::string before = list + "MBCLK=1\0"s + "\0"s;
        const std::string after = list + "MBCLK=133MHz\0\0"s;
        for (const char *tail : {"", " /V"}) {
            Machine m = with_block(block_with_fsb(0x01));
            m.make_psp(ROOT_PSP, ROOT_PSP, big_env);
            m.make_env(big_env, paragraphs, before);
            m.set_command_tail(PROGRAM_PSP, tail);
            const std::string what = std::to_string(paragraphs) + " paragraphs" + tail;
            EXPECT_EQ(run(m), 2) << what;
            EXPECT_EQ(m.peek_bytes(big_env, 0, uint16_t(after.size())), after) << what;
            expect_writes_inside(m, big_env, uint32_t(size));
            if (*tail) {
                const std::string report = "MBCLK stored: PSP 0800, env 3000, " + std::to_string(size) + " bytes, " +
                                           std::to_string(size - after.size()) + " free\r\n";
                EXPECT_NE(m.stdout_bytes.find(report), std::string::npos) << what << ": no " << report << "in\n"
                                                                         << m.stdout_bytes;
            }
        }
    }
}

// A list that runs to the block's very last byte, its end mark there,
// with an old MBCLK as long as the new one: the old goes, and the new fits
// in its room to the byte.
TEST_P(EnvironmentRun, AListToTheBlocksLastByteTakesAnEntryAsLongAsTheOld)
{
    for (uint16_t paragraphs : {2, 16, 256}) {
        const size_t size = paragraphs * 16u;
        const std::string old = "MBCLK=100MHz\0"s, fill_name = "A=";
        const std::string head = fill_name + std::string(8, 'a') + '\0';
        const std::string tail = "B=" + std::string(size - head.size() - old.size() - 3 - 1, 'b') + '\0';
        const std::string before = head + old + tail + '\0';
        ASSERT_EQ(before.size(), size);
        const std::string after = head + tail + "MBCLK=133MHz\0\0"s;
        for (const char *switches : {"", " /V"}) {
            Machine m = with_block(block_with_fsb(0x01));
            const uint16_t env = paragraphs > 16 ? 0x3000 : ROOT_ENV; // a big one clear of the program's 64 KiB
            m.make_psp(ROOT_PSP, ROOT_PSP, env);
            m.make_env(env, paragraphs, before);
            m.set_command_tail(PROGRAM_PSP, switches);
            const std::string what = std::to_string(paragraphs) + " paragraphs" + switches;
            EXPECT_EQ(run(m), 2) << what;
            EXPECT_EQ(m.peek_bytes(env, 0, uint16_t(size)), after) << what;
            expect_writes_inside(m, env, uint32_t(size));
            if (*switches) {
                char report[96];
                snprintf(report, sizeof report, "MBCLK stored: PSP 0800, env %04X, %zu bytes, 0 free\r\n", env, size);
                EXPECT_NE(m.stdout_bytes.find(report), std::string::npos) << what << "\n" << m.stdout_bytes;
            }
        }
    }
}

// DOS never reports PSP 0; a .COM cannot even be loaded there, so this one
// runs on the host build only.
TEST(Environment, CurrentPspZeroIsAFailure)
{
    Machine m = machine();
    m.current_psp = 0;
    EXPECT_EQ(set_variable(m, "MBCLK", "100MHz"), 1);
    EXPECT_TRUE(m.events(Ev::MemWrite).empty());
}

TEST_P(EnvironmentRun, MCBSignatureZMarksTheLastBlockAndIsFine)
{
    Machine m = with_block(block_with_fsb(0x01));
    m.make_env(ROOT_ENV, 16, "\0"s, 'Z');
    EXPECT_EQ(run(m), 2);
}

// ---- the publication step in the run ----------------------------------------

ON_BOTH(Publication);

TEST_P(Publication, EveryOutcomeIsStoredAsMBCLK)
{
    struct Case {
        const char *what;
        Machine m;
        const char *entry;
        int status;
    };
    std::vector<Case> cases;
    cases.push_back({"100 MHz", with_block(block_with_fsb(0x00)), "MBCLK=100MHz", 1});
    cases.push_back({"133 MHz", with_block(block_with_fsb(0x01)), "MBCLK=133MHz", 2});
    cases.push_back({"unrecognised byte", with_block(block_with_fsb(0x05)), "MBCLK=Unknow", 0});
    cases.push_back({"short block", with_block({0, 0, 0}), "MBCLK=Unknow", 0});
    cases.push_back({"no controller", machine(), "MBCLK=Unknow", 0});
    for (auto &c : cases) {
        c.m.make_env(ROOT_ENV, 16, "COMSPEC=C:\\COMMAND.COM\0MBCLK=133MHz\0PROMPT=$P$G\0\0"s);
        EXPECT_EQ(run(c.m), c.status) << c.what;
        std::string want = "COMSPEC=C:\\COMMAND.COM\0PROMPT=$P$G\0"s + c.entry + "\0\0"s;
        EXPECT_EQ(c.m.peek_bytes(ROOT_ENV, 0, want.size()), want) << c.what;
    }
}

TEST_P(Publication, NoRoomEndsWithStatus1AfterTheLine)
{
    for (bool console : {true, false}) {
        Machine m = with_block(block_with_fsb(0x01));
        m.stdout_to = console ? Machine::Stdout::Console : Machine::Stdout::File;
        m.make_env(ROOT_ENV, 2, "MBCLK=1\0"s + E20 + "\0\0"s);
        EXPECT_EQ(run(m), 1);
        EXPECT_EQ(m.stdout_bytes, "CPU FSB = 133MHz\r\r\n");
        EXPECT_EQ(m.peek_bytes(ROOT_ENV, 0, 22), E20 + "\0\0"s);
        size_t line = index_of(m, Ev::Stdout), first_write = index_of(m, Ev::MemWrite);
        ASSERT_LT(first_write, m.trace.size());
        if (console) // on the screen before the update begins
            EXPECT_LT(line, first_write);
        else // in the file when the exit flushes it
            EXPECT_EQ(line + 1, index_of(m, Ev::Exit));
    }
}

} // namespace
