// The simulated PC laid out as a board: its bus-0 functions as the dump
// holds them, a root command interpreter that started the probe, and a
// controller that answers with the clock generator's block; and what a
// run of the probe over it left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/dumps.h"
#include "platform/sim/machine.h"

namespace check {

// The first layout's enable bits in register 0x80, as the probe finds
// them at boot: with I/O decoding off nothing answers at the base (every
// read all ones); with the host off the controller starts no transaction.
enum : uint8_t {
    IO_DECODING = 0x01,
    HOST_ENABLE = 0x02,
    BOTH_ENABLED = IO_DECODING | HOST_ENABLE,
};

// `base` 0: no controller anywhere, for the discovery alone. A `replay`
// answers in place of a working controller with the block: a board's own
// controller as it answered once. `enables`: as above.
sim::Machine lay_out(const std::vector<PciFunction> &functions, uint16_t base, const std::vector<uint8_t> &block,
                     const sim::Smbus *replay = nullptr, uint8_t enables = BOTH_ENABLED);

// What a run left for its user: the line without its line end, the exit
// status and the MBCLK entry of the root environment.
struct Answer {
    std::string line;
    int status = 0;
    std::string mbclk;
    bool operator==(const Answer &o) const = default;
};
Answer answer_of(const sim::Machine &run);

// One configuration read as the run made it: the address written to 0xCF8
// and the data port read right after.
struct ConfigRead {
    uint8_t dev = 0, fn = 0, reg = 0, width = 0;
    uint32_t value = 0;
};
std::vector<ConfigRead> config_reads(const sim::Machine &m);

// The probe's run over a board of these functions with no controller
// anywhere, ended where it would first touch the controller: the
// discovery alone.
sim::Machine discovery_run(const std::vector<PciFunction> &functions);

// The functions the probe's discovery reads on a board of these
// functions (dev << 3 | fn), in the order it reads them: its own code,
// run over the simulated PC with no controller anywhere.
std::vector<unsigned> functions_read(const std::vector<PciFunction> &functions);

} // namespace check
