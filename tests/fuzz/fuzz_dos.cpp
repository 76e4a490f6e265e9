// Fuzzes the DOS memory that the environment update walks and rewrites:
// the parent chain, the PSP fields, the MCB, the environment's contents,
// and the name and value.
#include "tests/fuzz/cpu_bound.h"
#include <cstring>
#include <vector>

#include "env/dos_layout.h"
#include "env/environment.h"
#include "platform/sim/host.h"
#include "tests/fuzz/cases.h"
#include "tests/fuzz/dos.h"
#include "tests/fuzz/fuzz.h"

using fuzzcase::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzcase::CpuBound bound;
    fuzzcase::Reader r(data, size);
    fuzzcase::Dos d = fuzzcase::read_dos(r);

    sim::Machine &m = fuzzcase::fresh_machine();
    fuzzcase::lay_dos(m, d, fuzzcase::psp_home(0));

    std::string name = d.name.empty() ? std::string("MBCLK") : std::string(d.name.c_str());
    std::string value(d.value.c_str());
    if (name.empty())
        name = "MBCLK";

    // Where the root's block lies and what it holds, before the update.
    const sim::Machine::Block root = m.root_environment();
    const uint32_t start = root.start, bytes = root.size;
    std::vector<std::string> before;
    const bool have_block = bytes && fuzzcase::entries(m, start, bytes, before);

    uint8_t result = 0xFF;
    int status = sim::run_in_process(m, [&] {
        szpEnvironment_Var = name.c_str();
        vSet_Environment_Variable(value.c_str());
        result = env_result;
    });

    if (m.runaway)
        broken("the update went on past the event bound: a hang");
    for (const auto &e : m.events(sim::Ev::MemWrite)) {
        uint32_t off = (e.addr - start) & 0xFFFFF;
        if (bytes == 0 || off >= bytes)
            broken("a write outside the root block or past its size");
    }
    if (status != -1)
        broken("the update ended the process: it reports to its caller");
    if (result > ENV_NO_ROOM)
        broken("an outcome the update has no name for");
    if (result == ENV_STORED) {
        if (!have_block)
            broken("stored into a block that has no proper list");
        std::vector<std::string> want = fuzzcase::updated(before, name, value);
        std::vector<std::string> after;
        if (!fuzzcase::entries(m, start, bytes, after) || after != want)
            broken("the block is not the other entries in order, then the new one");
    }
    return 0;
}
