// The two runners: the host build in-process, and the .COM in the emulator.
#include "board.h"

#include <filesystem>
#include <sstream>
#include <map>
#include <set>
#include <string>

#include "tests/emu/com_runner.h"

namespace board {

namespace {

int run_host(sim::Machine &m)
{
    int status = sim::run_program(m);
    if (m.runaway)
        ADD_FAILURE() << "host: the run went on past " << sim::Machine::MAX_EVENTS
                      << " events without ending: a hang, stopped there";
    return status;
}

sim::ProgramView view_host(const sim::Machine &)
{
    return sim::program_view();
}

int run_com(sim::Machine &m)
{
    emu::Result r = emu::run_com(m);
    for (const auto &v : r.violations)
        ADD_FAILURE() << "FSBPROBE.COM: " << v;
    return r.status;
}

sim::ProgramView view_com(const sim::Machine &m)
{
    const emu::Symbols &s = emu::symbols();
    auto at = [&](uint16_t off) { return &m.mem[sim::Machine::linear(m.current_psp, off)]; };
    auto word = [&](uint16_t off) { return uint16_t(at(off)[0] | at(off)[1] << 8); };
    return {at(s.data), *at(s.byte_count), *at(s.bytes_received), word(s.word_data), word(s.smbus_port),
            *at(s.pci_direct) != 0};
}

} // namespace

const Runner HOST = {"host", run_host, view_host};
const Runner COM = {"com", run_com, view_com};

} // namespace board

namespace {

// Each case of a two-runner suite is registered for the host build and for
// the shipped .COM: a suite that lost its second runner would pass on the
// host build alone.
TEST(Runners, EveryTwoRunnerCaseRunsOnBoth)
{
    const ::testing::UnitTest &u = *::testing::UnitTest::GetInstance();
    std::map<std::string, std::set<std::string>> runners; // by case
    for (int i = 0; i < u.total_test_suite_count(); i++) {
        const ::testing::TestSuite &s = *u.GetTestSuite(i);
        for (int j = 0; j < s.total_test_count(); j++) {
            const ::testing::TestInfo &t = *s.GetTestInfo(j);
            if (!t.value_param())
                continue;
            const std::string name = t.name();
            runners[std::string(s.name()) + "." + name.substr(0, name.rfind('/'))].insert(name.substr(name.rfind('/') + 1));
        }
    }
    EXPECT_FALSE(runners.empty()) << "no two-runner case is registered";
    for (const auto &[c, on] : runners)
        EXPECT_EQ(on, (std::set<std::string>{board::COM.name, board::HOST.name})) << c << " does not run on both";
}

} // namespace

namespace {

// Every script test the tree holds (tests/*/check-*) is registered for a
// run: one that lost its add_test would pass by not running.
TEST(Runners, EveryScriptTestIsRegistered)
{
    const std::string root = FSBPROBE_SOURCE_DIR;
    // Their lines that CMake reads: a test commented out registers nothing.
    std::string lists;
    for (const char *file : {"tests/CMakeLists.txt", "CMakeLists.txt"}) {
        std::istringstream in(board::source_file(file));
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '#')
                lists += line + "\n";
    }
    int scripts = 0;
    for (const auto &folder : std::filesystem::directory_iterator(root + "/tests")) {
        if (!folder.is_directory())
            continue;
        for (const auto &f : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = f.path().filename().string();
            if (name.rfind("check-", 0) != 0)
                continue;
            scripts++;
            const std::string path = "tests/" + folder.path().filename().string() + "/" + name;
            EXPECT_NE(lists.find("${CMAKE_SOURCE_DIR}/" + path), std::string::npos)
                << path << " is no test's command in CMakeLists.txt or tests/CMakeLists.txt";
        }
    }
    EXPECT_GT(scripts, 5) << "no script tests found under " << root << "/tests";
}

} // namespace
