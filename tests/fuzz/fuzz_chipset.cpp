// Fuzzes what the chipset answers: the configuration registers of devices
// 3, 7, 6, 8 and 17, and the SMBus controller's status, count and block.
#include "tests/fuzz/cpu_bound.h"
#include "tests/fuzz/chipset.h"

using fuzzcase::broken;

namespace {

constexpr uint16_t ROOT = 0x0800, ROOT_ENV = 0x0900, PROGRAM = 0x1000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzcase::CpuBound bound;
    fuzzcase::Reader r(data, size);
    fuzzcase::Chipset c = fuzzcase::read_chipset(r);

    sim::Machine &m = fuzzcase::fresh_machine();
    m.make_psp(ROOT, ROOT, ROOT_ENV);
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM, ROOT, ROOT_ENV);
    m.current_psp = PROGRAM;
    fuzzcase::lay_chipset(m, c);

    // Checked as it goes; nothing is kept.
    fuzzcase::Watch w;
    fuzzcase::start_watch(m, w);
    m.keep_trace = false;
    int status = sim::run_program(m);
    m.observer = nullptr;

    fuzzcase::Outcome o = fuzzcase::check_chipset_run(m, w);
    if (status != o.status)
        broken("the status does not follow the received byte 6");
    if (m.peek_bytes(ROOT_ENV, 0, 14) != "MBCLK=" + o.value + std::string(2, '\0'))
        broken("MBCLK is not the outcome");
    return 0;
}
