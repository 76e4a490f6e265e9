// fsbcheck's command line: what it is asked to weigh, and how to tell it.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Options {
    std::string lspci, block, ioports; // "-": standard input
    bool have_lspci = false, have_block = false, have_ioports = false;
    bool read_block = false;
    bool read_direct = false; // --read-direct: the probe's own read on the controller's ports
    long bus = -1; // --bus N
    bool json = false;
    bool help = false, version = false;
    std::vector<std::string> args; // as given, for the advice to run it again
};

enum : long {
    BUS_MAX = 0xFFFFF, // far above any adapter number the kernel gives
};

// Throws InputError for a line it cannot take.
Options parse_options(int argc, char **argv);
// Whether the line asks for JSON, --json as an option of its own and not
// the value of another: so that a line refused as a whole is refused in
// the form it asked for.
bool asks_for_json(int argc, char **argv);

// The same command line, run as root: "sudo ./fsbcheck ARGS", each
// argument quoted for the shell where it needs it.
std::string as_root(const Options &o);

// --help: the usage and what each option does, at most 79 columns.
std::string help_text();
// The release's version, which fsbcheck shows as its own.
const char *version();

} // namespace check
