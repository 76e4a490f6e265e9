// How long fsbcheck takes over a board's three files, the check an owner
// runs most: the dump, the block and the port list, read, weighed, judged
// and told. A benchmark, not a test: run it on the machine in question
// (build/host/check_bench), where the typical check should stay under
// 15 ms.
#include <benchmark/benchmark.h>

#include "tests/check/run.h"

namespace {

void ThreeFiles(benchmark::State &state)
{
    for (auto _ : state) {
        checkrun::Result r =
            checkrun::fsbcheck({"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-smbus.txt"});
        if (r.status != 0)
            state.SkipWithError("the three files did not give status 0");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(ThreeFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
