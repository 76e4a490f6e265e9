// fsbcheck: what FSBPROBE.COM would do on a board, told from the board's
// Linux dumps. The probe's own code decides, run over the simulated PC laid
// out from the dumps; this only reads back what that run did.
#pragma once

#include <iosfwd>

namespace check {

enum Status {
    DRIVES_SMBUS = 0,   // drives a controller the port list calls SMBus (or no list to ask)
    DRIVES_OTHER = 1,   // drives ports the port list gives to something else
    BAD_INPUT = 2,      // the dumps could not be used
    TOUCHES_NOTHING = 3 // no usable base: no controller port is touched
};

// fsbcheck [--lspci FILE] [--block FILE] [--ioports FILE]; returns the exit
// status. Results go to `out`, complaints about the input to `err`.
int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace check
