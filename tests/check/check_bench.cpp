// How long fsbcheck takes over a board's three files, the check an owner
// runs most: the dump, the block and the port list, read, weighed, judged
// and told; beside a fake sysfs of the board itself too, where fsbcheck
// reads the functions it compares to tell whether this machine is the
// dump's board. A benchmark, not a test: run it on the machine in question
// (build/host/check_bench), where the typical check should stay under
// 15 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "check/dumps.h"
#include "tests/check/run.h"

namespace {

const std::vector<std::string> THREE_FILES = {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports",
                                              "ioports-smbus.txt"};

void ThreeFiles(benchmark::State &state)
{
    for (auto _ : state) {
        checkrun::Result r = checkrun::fsbcheck(THREE_FILES);
        if (r.status != 0)
            state.SkipWithError("the three files did not give status 0");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(ThreeFiles)->Unit(benchmark::kMillisecond);

// The same files on the board itself: its sysfs holds the dump's functions.
void ThreeFilesOnTheBoard(benchmark::State &state)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("fsbcheck-bench-" + std::to_string(::getpid()));
    checkrun::write_sysfs(root, check::parse_lspci(checkrun::fixture("direct.txt"), "direct.txt").functions);
    check::System sys = checkrun::nowhere();
    sys.root = root;
    for (auto _ : state) {
        checkrun::Result r = checkrun::fsbcheck(THREE_FILES, "", sys);
        // The kernel's log is asked on the board itself alone.
        if (r.status != 0 || r.out.find("The kernel's log reaches back to the boot") == std::string::npos)
            state.SkipWithError(("the three files did not give status 0 as the board's own:\n" + r.out + r.err).c_str());
        benchmark::DoNotOptimize(r);
    }
    fs::remove_all(root);
}
BENCHMARK(ThreeFilesOnTheBoard)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
