// The Linux dumps fsbcheck reads: lspci's hex dump of configuration space,
// the clock generator's block as i2cget or i2cdump prints it (or as plain
// hex), and the kernel's I/O port list. Input that is not what it should
// be throws InputError (text.h), naming the file, the line and what was
// expected there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/shapes.h"
#include "check/text.h"

namespace check {

// One function of bus 0 and as many bytes of its configuration space as the
// dump holds: 64 (lspci -x, or sysfs read without root), 256 (-xxx) or 4096
// (-xxxx).
struct PciFunction {
    uint8_t dev = 0, fn = 0;
    std::vector<uint8_t> bytes;
};
// The function answered when it was read: its vendor ID is not all ones,
// which is what a function gives that is asleep, going away, or not there.
inline bool answers(const PciFunction &f)
{
    return f.bytes.size() < 2 || f.bytes[0] != 0xFF || f.bytes[1] != 0xFF;
}
// Function 00:DD.F among these, or nullptr.
const PciFunction *function_at(const std::vector<PciFunction> &functions, unsigned dev, unsigned fn);

// lspci -x, -xxx or -xxxx output. Only domain 0000's bus 0 is kept: the
// probe reaches no other through ports 0xCF8/0xCFC. The other domains that
// the dump holds are named, in the order they first appear.
struct LspciDump {
    std::vector<PciFunction> functions;
    std::vector<std::string> other_domains;
    bool host_bridge = false; // 00:00.0 of domain 0000 is in it
    bool domain0 = false;     // any function of domain 0000 is
    // lspci ends every device with a blank line: a dump whose last device
    // has none may have been cut there, and the devices past the cut
    // would read as absent.
    bool maybe_cut = false;
    // lspci lists in order of domain, bus, device and function: where the
    // last it lists stands on bus 0, dev << 3 | fn; past bus 0, 0x100.
    unsigned last = 0;
    // A terminal's copy: what was left out around the dump.
    std::vector<std::string> notes;
};
LspciDump parse_lspci(std::string_view text, const std::string &file);
// A device line of lspci's, "00:07.0 ISA bridge: ...".
bool lspci_device_line(std::string_view l);

// The clock generator's SMBus block; `failed` when the file holds the
// tool's report that the read failed. i2cget's SMBus block mode (s) and
// i2cdump's block mode (s, before i2c-tools 4.4) are a block: other
// modes, a register range (-r) and rows with XX (a byte i2cdump could not
// read) are refused with what to run instead.
struct Block {
    bool failed = false;
    // i2cdump's "Block read failed, return code 0": the read came back with
    // a count of 0, which a driver that reports no count gives.
    bool zero_count = false;
    std::vector<uint8_t> bytes;
    // Set when another dump could have printed the same text: what it is,
    // and why the block is taken as a block all the same.
    std::string doubt;
    // What the tool's own header says of the read, where the file kept it:
    // the 7-bit address and the command (-1: not said), and their line.
    int address = -1, command = -1;
    size_t address_line = 0, command_line = 0;
    bool current_address = false; // i2cget read "the current data address"
    // The line where each read in the file starts: the tools print one.
    std::vector<size_t> reads;
    // The file ends inside a byte: one hex digit, with no line end after it.
    size_t cut_line = 0;
    // The first byte is the number of bytes after it: the count that an
    // I2C block read (i2cget's i mode) or a copy by hand keeps in front.
    bool count_first = false;
    // One byte on i2cget's line, with no header that says it read a block:
    // what i2cget's byte mode prints, or i2cget's block mode over a driver
    // that reports no count. The weighing, which knows the board, says which.
    bool lone_byte = false;
    // The tool's own words (a header, the prompt's command) say that it
    // made an SMBus block read.
    bool block_mode_said = false;
    // Which tool's text the bytes were read from: "i2cdump's SMBus block
    // mode", "i2cget's SMBus block mode" or "hex".
    std::string format;
    // What the tool said beside the block that is not the block, where
    // the file kept it: i2c-tools 4.3's deprecation note, the command line
    // a shell prompt shows.
    std::vector<std::string> notes;
    // The shapes of the file that the readers met.
    Shapes shapes;
};
// `tab`: the columns a tab stands for.
Block parse_block(std::string_view text, const std::string &file, unsigned tab = 8);

// How to get the block, for every message that tells it: each command and
// where or when it serves; BUS where the adapter's number is not known.
// `no_count`: for the 0x1563 controller, whose kernel driver reports no
// count, so that i2cget's and i2cdump's block modes cannot report the block.
std::vector<std::pair<std::string, std::string>> block_command_list(const std::string &bus, bool no_count = false);
// The same in one line.
std::string block_commands(const std::string &bus = "BUS");

// /proc/ioports: one range a line, nested ranges indented; addresses as
// written, for the weighing to judge.
struct PortRange {
    unsigned long lo = 0, hi = 0;
    std::string name;
    int depth = 0;
    size_t line = 0;
};
// A list read without root shows every range as 0000-0000.
bool has_addresses(const std::vector<PortRange> &ranges);
// A bus's window ("PCI Bus 0000:00") holds ports for the devices behind
// it; it owns none of them.
inline bool bus_window(const PortRange &r)
{
    return r.name.rfind("PCI Bus ", 0) == 0;
}
enum : int {
    PORT_DEPTH_MAX = 16, // the kernel nests a few levels; more is no port list
};
// `notes`, where given: what a terminal's copy left around the list.
// `tab`: the columns a tab stands for in the indentation that nests it.
std::vector<PortRange> parse_ioports(std::string_view text, const std::string &file,
                                     std::vector<std::string> *notes = nullptr, unsigned tab = 8);

} // namespace check
