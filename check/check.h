// fsbcheck: what FSBPROBE.COM would do on a board, told from the board's
// Linux dumps. The probe's own code decides, run over the simulated PC laid
// out from the dumps; this only reads back what that run did.
#pragma once

#include <iosfwd>

#include "check/live.h"

namespace check {

enum Status {
    DRIVES_SMBUS = 0,   // drives a controller the port list calls SMBus (or no list to ask)
    DRIVES_OTHER = 1,   // drives ports the port list gives to something else, or to nobody
    BAD_INPUT = 2,      // the dumps could not be used
    TOUCHES_NOTHING = 3 // no usable base: no controller port is touched
};

// fsbcheck [--lspci FILE] [--block FILE | --read-block] [--bus N]
// [--ioports FILE]; returns the exit status. Results go to `out`, a
// complaint about the input, one line, to `err`. It looks at the machine
// through `sys`: this one's unless a test gives another.
int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err, const System &sys);
int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace check
