// Each piece of a board's evidence weighed before anything is judged of
// the board: the PCI dump, the block and the port list. What cannot be the
// board's is refused (InputError, with the file, the line, what it is and
// what to run instead); what is only doubtful is kept with its doubt.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "check/dumps.h"
#include "check/live.h"
#include "check/options.h"
#include "hw/pci.h"
#include "platform/sim/machine.h"

namespace check {

// The board's bus-0 functions, from its dump or from this Linux's sysfs.
struct Board {
    std::vector<PciFunction> functions;
    std::string source; // as shown: the dump's file, or /sys/bus/pci/devices
    std::string given;  // the dump's path as given ("" for sysfs)
    bool from_sysfs = false;
    // The board is this machine: read from its sysfs, or a dump that is
    // its configuration space byte for byte.
    bool here = false;
    bool maybe_cut = false; // the dump may have been cut at a device's end
    unsigned last = 0;      // and the last function it lists (LspciDump::last)
    std::vector<std::string> other_domains; // in the dump, out of the probe's reach
    std::vector<std::string> notes;         // what a terminal's copy left around it
};

// The clock generator's block, where there is one.
// A driver unbound for the direct read (none where `driver` is empty):
// for how long, and whether binding it again failed, with the command
// that binds it.
struct Rebinding {
    std::string driver;
    unsigned ms = 0;
    bool failed = false;
    std::string command;
};

struct BlockEvidence {
    enum From { NONE, FILE, LIVE, DIRECT } from = NONE;
    std::string file;    // FILE: as shown
    std::string given;   // FILE: the path as given
    // FILE: what keeps it from being a block, kept until the discovery
    // says whether the block plays a part; and, where it plays none, that
    // it was left out of the verdict.
    bool refused = false;
    InputError refusal;
    bool left_out = false;
    std::string adapter; // LIVE: "i2c-N (name)"; DIRECT: the ports
    Block block;         // the bytes, a failed read, and any doubt
    bool silent = false; // LIVE, failed: nothing answered at 0x69
    std::string why;     // LIVE, failed: the kernel's reason
    // LIVE through the driver of the 0x1563 controller, which never sets
    // the block's count: the count is not the block's. `inferred` says
    // what the bytes past it showed; `undecided`, that byte 6 and all
    // after it are zero, so it may be a real 0 or never read.
    bool no_count = false;
    bool undecided = false;
    std::string inferred;
    std::string driver; // that driver's module, from sysfs
    // DIRECT: a controller that answers as the board's did, access for
    // access, for the probe's own run to replay.
    bool replayed = false;
    sim::Smbus replay;
    // DIRECT: the kernel's driver, unbound from the base's function for
    // the read and bound again.
    Rebinding rebinding;
};

// The kernel's I/O port list, as far as it is the board's.
struct PortList {
    enum State {
        NONE,       // none to ask
        NOT_BOARDS, // this machine's, and this machine is not the dump's board
        UNSURE,     // this machine's, and without root sysfs shows too little to tell
        THIS_MACHINES, // the list given is this machine's, and this machine is not the dump's board
        EMPTY_HERE, // this machine's, and it lists no port at all (a container)
        LISTED,
    } state = NONE;
    std::string file;  // as shown
    std::string given; // the path as given
    std::vector<PortRange> ranges;
    std::vector<std::string> notes; // what a terminal's copy left around it
    // The columns its tabs were read as (read_at_editors_tabs).
    unsigned tab = 8;
};

struct Evidence {
    Board board;
    BlockEvidence block;
    PortList ports;
};

// Reads and weighs every file the options name, and this machine's sysfs
// and port list where they stand in for a dump.
Evidence weigh(const Options &o, const System &sys, std::istream &in);

// A block file weighed against the board it is said to be of: `drives`,
// the probe would drive a controller there; `no_count`, the board's
// controller is the 0x1563, whose kernel driver reports no count. Throws
// where the file is no block there and the block plays a part; where it
// plays none, it is left out, whatever it holds.
void weigh_block_for_board(BlockEvidence &b, bool drives, bool no_count);

// The block the probe's own transaction brought, read on this machine
// through the driver of `function`, the PCI function that holds the
// adapter.
BlockEvidence weigh_live(const LiveBlock &live, const std::string &adapter, const FunctionInSysfs &function);

enum : uint16_t {
    NO_COUNT_DEVICE = DEV3_ID_DIRECT_BASE, // the first layout's controller: its kernel driver never sets a count
};

} // namespace check
