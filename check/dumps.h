// The Linux dumps fsbcheck reads: lspci's hex dump of configuration space,
// the clock generator's block as i2cdump prints it (or as plain hex), and
// the kernel's I/O port list. Input that is not what it should be throws
// InputError, naming the file, the line and what was expected there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct InputError {
    std::string message;
};

// One function of bus 0 and as many bytes of its configuration space as the
// dump holds: 64 (lspci -x, or sysfs read without root), 256 (-xxx) or 4096
// (-xxxx).
struct PciFunction {
    uint8_t dev = 0, fn = 0;
    std::vector<uint8_t> bytes;
    std::string title; // lspci's description, when it gave one
};

// lspci -x, -xxx or -xxxx output. Only domain 0000's bus 0 is kept: the
// probe reaches no other through ports 0xCF8/0xCFC. The other domains that
// the dump holds are named, in the order they first appear.
struct LspciDump {
    std::vector<PciFunction> functions;
    std::vector<std::string> other_domains;
};
LspciDump parse_lspci(const std::string &text, const std::string &file);

// The clock generator's SMBus block; `failed` when the file holds i2cdump's
// report that the read failed. Only i2cdump's block mode (s) is a block:
// its byte and word modes, a register range (-r) and rows with XX (a byte
// it could not read) are refused with what to run instead.
struct Block {
    bool failed = false;
    std::vector<uint8_t> bytes;
    // Set when another dump could have printed the same text: what it is,
    // and why the block is taken as a block all the same.
    std::string doubt;
};
Block parse_block(const std::string &text, const std::string &file);

// /proc/ioports: one range a line, nested ranges indented.
struct PortRange {
    unsigned lo = 0, hi = 0;
    std::string name;
    int depth = 0;
};
std::vector<PortRange> parse_ioports(const std::string &text, const std::string &file);

} // namespace check
