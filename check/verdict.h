// What the probe would do on the board, judged by running its own code
// over the simulated PC laid out from the weighed evidence. Nothing here
// prints: the report and the JSON tell the Verdict.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/board.h"
#include "check/evidence.h"

namespace check {

enum Status {
    DRIVES_SMBUS = 0,    // safe: drives what the board's own port list, read as root, gives to an SMBus driver alone
    DRIVES_OTHER = 1,    // unsafe: touches ports the port list gives to something else
    BAD_INPUT = 2,       // the evidence could not be used
    TOUCHES_NOTHING = 3, // safe: no usable base, on a whole dump: no controller port is touched
    CANNOT_TELL = 4,     // a piece of evidence the verdict needs is missing, or not the board's
};

// The discovery alone, with no controller anywhere: the configuration
// reads it makes, the base it takes and whether the probe's rule refuses
// it. Throws where the probe reads past what the dump holds.
struct Discovery {
    std::vector<ConfigRead> reads;
    uint16_t base = 0;
    uint8_t refusal = 0; // smb_base_refusal's reason; BASE_OK to drive
    ConfigRead base_register;
    // The first layout, as the discovery itself took it: device 3 has the
    // ID the probe knows, and its own register gives the base (the 0x1563
    // controller's).
    bool direct = false;
};
// `as_root`: the command line as root, for the advice where sysfs shows
// too little.
Discovery discover(const Board &b, const std::string &as_root);

// How the probe decodes a block, told by running it: a block of eight
// bytes for each low nibble of byte 6, and blocks that stop short of it.
struct DecodeRule {
    Answer by_nibble[16];
    size_t fewest = 0; // a block shorter than this decodes as `short_block`
    Answer short_block;
};
const DecodeRule &decode_rule();

struct Verdict {
    std::string source;                     // the board's evidence, as shown
    std::string source_given;               // the dump's path as given ("" for sysfs)
    std::vector<std::string> other_domains; // ignored: out of the probe's reach

    // The discovery's steps: each configuration read, and whether the
    // function it reads is on the board.
    struct Step {
        ConfigRead read;
        bool present = false;  // lspci (or sysfs) lists the function
        bool answered = false; // and it answered then: its ID is not all ones
    };
    std::vector<Step> steps;
    bool direct = false; // device 3's ID is the one the probe knows

    uint16_t base = 0;
    Step base_register;
    uint8_t refusal = 0;      // BASE_OK, or the probe's reason to refuse the base
    std::string refused_for;  // that reason in words
    bool drives = false;      // the probe would drive the controller
    // The first layout's register 0x80: its bits 0 (I/O decoding) and 1
    // (host enable), which the probe reads but never sets; and the kernel's
    // driver bound to the function, which may have set them.
    bool enables_read = false, io_decoding = false, host_enable = false;
    std::string bound;
    // Whose I/O decoding bit that is: the firmware's as read; the driver's,
    // its log says (it turned decoding on where the firmware left it off);
    // or perhaps the driver's (a driver may have been bound since boot, and
    // the log no longer reaches back to tell), where `with_decoding_off`
    // is the probe's answer on the firmware's setting if that was off.
    enum DecodingFrom { AS_READ, DRIVER_LOGGED, MAYBE_DRIVERS } decoding_from = AS_READ;
    bool log_asked = false; // the board is this machine: its kernel's log was asked
    Answer with_decoding_off;
    bool decoding_undecides = false; // and that answer differs from the other
    std::string module;              // the driver's module, where sysfs names it

    // Every port it would touch, by kind.
    struct Ports {
        std::string kind; // "pci-address", "pci-data", "controller", "delay"
        unsigned lo = 0, hi = 0;
        std::vector<unsigned> touched; // the controller's registers it uses
        // What the port list says of them, where it was asked (a list with
        // addresses): the range asked about (0CF8-0CFF for both PCI rows),
        // the owners of the most specific entries over it, as shown, and
        // those of them that may not hold it.
        bool asked = false;
        unsigned asked_lo = 0, asked_hi = 0;
        std::vector<std::string> owners;
        size_t more_owners = 0;
        std::vector<std::string> foreign;
    };
    std::vector<Ports> ports;

    // Who the port list says owns the controller's eight ports.
    struct Owners {
        enum State {
            NOT_DRIVEN, // the probe touches none of them
            NO_LIST,    // no port list at all
            NOT_BOARDS, // only this machine's, which is not the board
            UNSURE,     // only this machine's, and it cannot be told whether it is the board
            HIDDEN,     // a list without addresses (not read as root)
            THIS_MACHINES, // the list given is this machine's, which is not the board
            EMPTY_HERE, // this machine's list is empty (a container sees no ports)
            UNCLAIMED,  // no driver's entry over them: under the base's own function, or under nothing
            SMBUS,      // an SMBus controller's alone
            OTHER,      // someone else's
        } state = NOT_DRIVEN;
        std::string file;
        std::string given; // the list's path as given
        struct Entry {
            int depth = 0;
            unsigned lo = 0, hi = 0;
            std::string name; // as shown
        };
        std::vector<Entry> entries; // over the ports, at most ENTRIES_SHOWN_MAX
        size_t more_entries = 0;
        bool window_only = false;           // entries, but only a bus's window
        std::vector<std::string> deepest;   // owners of the most specific entries, as shown, at most OWNERS_NAMED_MAX
        size_t more_deepest = 0;            // and how many more there are
        bool smbus_alone = false;           // the most specific entries are an SMBus controller's alone
        std::string other_function;         // the PCI function they lie under, when not the base's
        std::vector<std::string> foreign;   // the owners that may not hold them
        // Those of the eight that no most specific entry covers, as
        // ranges ("5004-5007"), where other entries cover the rest.
        std::string no_driver;
        // The list was asked about the ports and answered with entries.
        bool listed() const { return state == SMBUS || state == OTHER || state == UNCLAIMED; }
    } owners;

    BlockEvidence block;
    bool nothing_read = false; // --read-block, and the probe would touch no port

    // What the probe would end with: told where the block is known, or
    // where it would touch no port (then the block plays no part). Where
    // the block's first byte may be the count an I2C block read keeps in
    // front, the outcome without it too; told only where the two agree.
    struct Outcome {
        bool told = false;
        Answer answer;
        bool count_first = false;
        Answer without_count;
        // A direct read: what /V tells of the conversation, line by line.
        std::vector<std::string> account;
    } outcome;

    // Without a block: the commands that read it, on `bus` ("BUS" where the
    // board's adapter is not known).
    std::string bus;
    std::vector<std::pair<std::string, std::string>> commands;
    DecodeRule rule; // and how the probe would decode it

    // Each piece of evidence weighed: the PCI dump, the port list and the
    // block, what was found of it, and whether the verdict can rest on it.
    struct Piece {
        std::string name;  // "pci", "ports", "block"
        std::string state; // a word for scripts
        std::string found; // in words
        bool wanting = false; // missing, or not the board's, where the verdict needs it
        // Where it is wanting: the commands that get it, one a line, each
        // as it runs, and where or how, in words.
        std::string get;
        std::string how;
    };
    std::vector<Piece> evidence;

    enum Word { SAFE, UNSAFE, UNTOLD } word = SAFE;
    int status = DRIVES_SMBUS; // fsbcheck's own exit status
};

// The owner the kernel names for configuration mechanism #1's ports: the
// only one that may hold 0CF8-0CFF.
inline constexpr char PCI_MECHANISM_NAME[] = "PCI conf1";

enum : size_t {
    ENTRIES_SHOWN_MAX = 12,
    OWNERS_NAMED_MAX = 4,
    DOMAINS_NAMED_MAX = 8,
};

// What the command line asked for, as far as the verdict tells it.
struct Asked {
    long bus = -1;           // --bus N
    bool read_block = false; // --read-block
    std::string as_root;     // the same command, run as root
    std::string bound;       // on this machine: the kernel's driver bound to the base's function
    bool board_here = false; // the board is this machine
    // On the board itself, the first layout: what the kernel's log says of
    // register 0x80's I/O decoding bit since boot.
    Verdict::DecodingFrom decoding_from = Verdict::AS_READ;
};

// `adapters`: the adapters this machine binds to the base register's
// function, where the board is this machine.
Verdict judge(const Evidence &e, const Discovery &d, const std::vector<unsigned> &adapters, const Asked &asked);

// Every entry of the port list over ports lo to hi, at any depth, other
// than a bus's window: the ones whose name is not `allowed` ("" where
// nothing may hold them). On a PC these are few: a driver nested in them
// is as foreign as one beside them. `all` gets every owner's name, at most
// OWNERS_NAMED_MAX, and `more` counts the rest.
std::vector<std::string> owners_over(const PortList &list, unsigned lo, unsigned hi, const std::string &allowed,
                                     std::vector<std::string> *all = nullptr, size_t *more = nullptr);

// The command that loads the driver of the function whose register gives
// the base, by the function's own modalias: it runs as printed on the
// board, whatever the driver's name.
std::string load_driver_command(const ConfigRead &base_register);

// The verdict's word for scripts: "safe", "unsafe", "cannot-tell".
const char *verdict_name(Verdict::Word w);

// Why the probe refuses a base, in the probe's own terms: in words, and
// as a name (nullptr for a base it takes).
const char *refusal_sentence(uint8_t why);
const char *refusal_name(uint8_t why);

} // namespace check
