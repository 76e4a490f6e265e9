// The host build's process: runs the probe's own code, compiled natively,
// against a simulated PC, as DOS would run the .COM.
#pragma once

#include <functional>

#include "platform/sim/machine.h"

namespace sim {

// Starts the program on `m` as a fresh process (its variables as at load,
// the runtime's start-up) and runs main until the process ends. Returns the
// exit status; -1, with m.runaway set, for a run stopped at the machine's
// event bound (a hang).
int run_program(Machine &m);

// Runs `body` in a fresh process instead of main: for calling one of the
// program's routines the way main would. Returns the exit status, or -1
// when `body` returned without the process ending.
int run_in_process(Machine &m, const std::function<void()> &body);

// The program's own variables, as a debugger would see them after the run.
struct ProgramView {
    const uint8_t *data;   // the 256-byte block buffer
    uint8_t byte_count;
    uint8_t bytes_received;
    uint16_t word_data;
    uint16_t smbus_port;
    bool pci_direct; // the discovery took the first layout's base register
};
ProgramView program_view();

} // namespace sim
