// Runs the shipped FSBPROBE.COM in an x86 emulator against the simulated
// PC: the same chipset, DOS memory and screen that the host build runs on,
// driven by the real instructions instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace emu {

struct Result {
    int status = -1;                     // exit status; -1: did not exit
    std::vector<std::string> violations; // everything the run must not do
};

// Loads the .COM as DOS does, at m.current_psp (whose PSP the board has
// laid), and runs it to its exit. Interrupts start enabled unless
// m.irq_enabled is false.
//
// Watched: an instruction bound; every port outside 0xCF8, 0xCFC-0xCFF,
// 0xEB and the board's controller block; every write outside the program's
// own segment and the root interpreter's environment block; every software
// interrupt or function the harness does not serve. Each is a violation.
Result run_com(sim::Machine &m);
// The same for another program built like it (FSBSIM.COM).
Result run_com(sim::Machine &m, const std::string &path);

// The program's variables after a run, found through the linker's symbols.
struct Symbols {
    uint16_t data, byte_count, bytes_received, word_data, smbus_port, pci_direct;
};
const Symbols &symbols();

const std::string &com_path();

} // namespace emu
