// The end of every run that drives the machine, and the report that /V
// adds to it.
#pragma once

#include <stdint.h>

// Ends the process with `status`; under /V the report is written first,
// after everything else the run wrote.
[[noreturn]] void end_run(uint8_t status);

// /D, after the discovery: what the probe would drive on this board, told
// from configuration reads alone. Ends the process with status 0.
[[noreturn]] void describe_board();
