/*
 * Runs the probe on a simulated machine laid out from a board's PCI dump and turns the ports it
 * touched into a verdict with the evidence behind it. Control goes in two steps: discover() runs
 * the probe's discovery for the base and the reason it may be refused, and judge() takes that
 * result, runs the probe again with the clock generator's block and sorts its port trace into
 * rows. The rows are then checked against the port list's owners. The helpers that word the three
 * pieces of evidence read a Verdict that judge() is still filling, so it calls them after the runs
 * and lookups they depend on. A foreign owner of a touched port outranks evidence that is still
 * wanting.
 */
#include "check/verdict.h"

#include <set>

#include "hw/smbus.h"
#include "platform/sim/host.h"

namespace check {

namespace {

// Taken from the simulated machine, so that sorting its trace and naming the row in judge() go by
// one number.
constexpr uint16_t DELAY_PORT = sim::Machine::DELAY_PORT;
// Configuration mechanism #1's ports.
constexpr uint16_t PCI_PORTS_LO = 0x0CF8, PCI_PORTS_HI = 0x0CFF;

// Presence and answer are kept apart: a function the dump lists but that read all ones gives {r,
// true, false}, which pci_piece() wants read again; one not listed gives {r, false, false}. The
// null test must come before answers() is given the function.
Verdict::Step step_of(const Board &b, const ConfigRead &r)
{
    const PciFunction *f = function_at(b.functions, r.dev, r.fn);
    return {r, f != nullptr, f && answers(*f)};
}

// "SMBus" (or the drivers' "smb") as a word of an owner's name:
// "smbus_host", "xyz-smb"; not "smbusy_watchdog".
bool names_smbus(const std::string &name)
{
    std::string word;
    // Goes one step past the end with a blank for the character, so that a word that ends the name
    // is tested too: in "xyz-smb" the hyphen drops "xyz" and the blank at i = 7 tests "smb".
    for (size_t i = 0; i <= name.size(); i++) {
        const char c = i < name.size() ? name[i] : ' ';
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            // ASCII capitals are lowered by 32, so "SMBus" compares as "smbus". Digits belong to
            // the word as well, so "smbus2" is a word of its own and does not match.
            word += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        if (word == "smbus" || word == "smb")
            return true;
        word.clear();
    }
    return false;
}

// A PCI function as the port list names it: "0000:00:11.0".
bool pci_function_name(const std::string &n)
{
    // The first colon ends the domain, which may be longer than four digits; from that colon on
    // there must be exactly eight characters. "0000:00:11.0" has its colon at 4 and a size of 12,
    // while "PCI Bus 0000:00" fails on its length.
    const size_t colon = n.find(':');
    if (colon == std::string::npos || colon < 4 || n.size() != colon + 8)
        return false;
    const std::string tail = n.substr(colon); // ":BB:DD.F"
    for (size_t i = 0; i < tail.size(); i++) {
        const char c = tail[i];
        // Positions 0 and 3 must be colons and 6 a point; the other five must be hex digits. In
        // ":00:11.0" these stand at 1, 2, 4, 5 and 7.
        const bool ok = i == 0 || i == 3 ? c == ':' : i == 6 ? c == '.' : hex_digit(c) >= 0;
        if (!ok)
            return false;
    }
    for (size_t i = 0; i < colon; i++)
        if (hex_digit(n[i]) < 0)
            return false;
    // Functions run from 0 to 7. The loop has already made tail[7] a hex digit, and 8, 9 and the
    // letters come after '7' in ASCII, so one comparison is enough.
    return tail[7] <= '7';
}

// Two passes over the ranges: the first finds the deepest entry over the eight ports and the PCI
// function they lie under, the second judges the entries at that depth, since those around them
// only enclose the claim. State and `foreign` must agree: OTHER comes with at least one foreign
// name, SMBUS and UNCLAIMED with none, because judge() decides by `foreign` while ports_piece()
// words the state.
Verdict::Owners ask_port_list(const PortList &list, uint16_t base, const ConfigRead &base_register)
{
    using Owners = Verdict::Owners;
    Owners o;
    o.file = list.file;
    o.given = list.given;
    if (list.state == PortList::NONE) {
        o.state = Owners::NO_LIST;
        return o;
    }
    // Any state but LISTED is passed on and ends the lookup with no entries gathered, so that
    // ports_piece() can say which list is wanted instead.
    switch (list.state) {
    case PortList::NONE: break;
    case PortList::NOT_BOARDS: o.state = Owners::NOT_BOARDS; return o;
    case PortList::UNSURE: o.state = Owners::UNSURE; return o;
    case PortList::THIS_MACHINES: o.state = Owners::THIS_MACHINES; return o;
    case PortList::EMPTY_HERE: o.state = Owners::EMPTY_HERE; return o;
    case PortList::LISTED: break;
    }
    if (!has_addresses(list.ranges)) {
        o.state = Owners::HIDDEN;
        return o;
    }
    // Kept as unsigned: for base FFF8 hi is FFFF, and a 16-bit loop counter could not step past
    // it, so the loops up to hi below would not end.
    const unsigned lo = base, hi = base + 7u;
    // Both ends belong to a range, so one shared port is an overlap: for base 5000 an entry
    // 5007-500F counts and one that begins at 5008 does not.
    auto over = [&](const PortRange &r) { return r.lo <= hi && r.hi >= lo; };
    // -1 means nothing found. If `deepest` is still -1 after the first pass, no entry but bus
    // windows lies over the ports; the second pass then judges none and `unclaimed` stays true.
    int deepest = -1, function_depth = -1;
    std::string function;
    for (const auto &r : list.ranges) {
        if (!over(r) || bus_window(r))
            continue;
        deepest = std::max(deepest, r.depth);
        // Of nested functions the deepest is the one the ports belong to; the strict comparison
        // keeps the first of two at the same depth.
        if (pci_function_name(r.name) && r.depth > function_depth)
            function = r.name, function_depth = r.depth;
    }
    // The ports the base register names lie under that function, if under
    // any: under another one they are that device's.
    // Named with its domain: 0001:00:03.0 is another function than the
    // base's, which the probe reaches in domain 0000 alone.
    const std::string own = function_name(base_register.dev, base_register.fn);
    auto own_function = [&](const std::string &n) { return n == own; };
    // No driver's entry over them at all, or only the base's own function:
    // nobody has claimed them, which tells nothing of whose they are.
    bool others = false, covered = false, unclaimed = true;
    // One flag for each of the eight ports, indexed by its distance from lo.
    bool claimed[8] = {};
    for (const auto &r : list.ranges) {
        if (!over(r))
            continue;
        // Entries are gathered for showing before the filter below, so enclosing ones and bus
        // windows appear among them though they are not judged. The surplus past the bound is
        // counted, not dropped silently.
        if (o.entries.size() < ENTRIES_SHOWN_MAX)
            o.entries.push_back({r.depth, unsigned(r.lo), unsigned(r.hi), shown_name(r.name)});
        else
            o.more_entries++;
        if (r.depth != deepest || bus_window(r))
            continue;
        if (o.deepest.size() < OWNERS_NAMED_MAX)
            o.deepest.push_back(shown_name(r.name));
        else
            o.more_deepest++;
        unclaimed &= own_function(r.name);
        for (unsigned port = lo; port <= hi; port++)
            claimed[port - lo] |= r.lo <= port && port <= r.hi;
        // One SMBus entry must hold all eight ports by itself: for base 5000, "smbus_host" at
        // 5000-5007 covers them, but at 5000-5003 it counts as another owner despite its name. The
        // base's own function also lands in `foreign` here and is taken out again below if nothing
        // else was found.
        if (names_smbus(r.name) && r.lo <= lo && r.hi >= hi)
            covered = true;
        else
            others = true, o.foreign.push_back(shown_name(r.name));
    }
    o.window_only = deepest < 0 && !o.entries.empty();
    if (!function.empty() && !own_function(function))
        o.other_function = shown_name(function);
    o.smbus_alone = covered && !others;
    // An SMBus name under another PCI function belongs to that device, not to the base's
    // controller. The function's name then stands in `foreign`, which would otherwise be empty for
    // an OTHER state.
    if (o.smbus_alone && !o.other_function.empty())
        o.foreign = {o.other_function};
    // UNCLAIMED is tested first: an entry of the base's own function has set `others` by now, and
    // would otherwise come out as OTHER.
    o.state = unclaimed ? Owners::UNCLAIMED
              : o.smbus_alone && o.other_function.empty() ? Owners::SMBUS : Owners::OTHER;
    if (o.state == Owners::UNCLAIMED)
        o.foreign.clear();
    // Collects the stretches that no deepest entry holds. For base 5000 with an entry over
    // 5002-5005 it gives "5000-5001 and 5006-5007"; moving `port` to the end of a stretch keeps
    // its other ports from being told again.
    if (o.state == Owners::OTHER && !o.deepest.empty())
        for (unsigned port = lo; port <= hi; port++) {
            unsigned last = port;
            if (claimed[port - lo])
                continue;
            while (last < hi && !claimed[last + 1 - lo])
                last++;
            o.no_driver += (o.no_driver.empty() ? "" : " and ") + ports(port, last);
            port = last;
        }
    return o;
}

} // namespace

// Entries of any depth count here, unlike in ask_port_list(), so a parent and its child are both
// returned; bus windows are passed over. `all` is added to, the allowed owner included, up to
// OWNERS_NAMED_MAX names, and `more` counts those that found no room; either may be null. With an
// empty `allowed`, whoever holds a port is foreign.
std::vector<std::string> owners_over(const PortList &list, unsigned lo, unsigned hi, const std::string &allowed,
                                     std::vector<std::string> *all, size_t *more)
{
    std::vector<std::string> foreign;
    for (const auto &r : list.ranges) {
        if (r.lo > hi || r.hi < lo || bus_window(r))
            continue;
        if (all && all->size() < OWNERS_NAMED_MAX)
            all->push_back(shown_name(r.name));
        else if (more)
            ++*more;
        // The name is compared as the list gives it, before shown_name() escapes or cuts it; a
        // shortened form could fail to match the allowed owner.
        if (allowed.empty() || r.name != allowed)
            foreign.push_back(shown_name(r.name));
    }
    return foreign;
}

namespace {

// The port list's word on ports the probe touches beside the controller's,
// where it has addresses to give it.
void ask_about(const PortList &list, Verdict::Ports &p, unsigned lo, unsigned hi, const std::string &allowed)
{
    // Without a list that shows addresses p is left as it came, not marked as asked, so that a row
    // nobody could look up is not taken for one without owners.
    if (list.state != PortList::LISTED || !has_addresses(list.ranges))
        return;
    p.asked = true;
    p.asked_lo = lo, p.asked_hi = hi;
    p.foreign = owners_over(list, lo, hi, allowed, &p.owners, &p.more_owners);
}

} // namespace

namespace {

// Why the probe refuses a base: its own reason, a name for scripts, and
// the sentence for people.
const struct {
    uint8_t why;
    const char *name, *sentence;
} REFUSALS[] = {
    {BASE_ZERO, "zero", "it is zero: no base at all"},
    {BASE_ALL_ONES, "all-ones", "it is what a base register that reads all ones gives: nothing answers there"},
    {BASE_TOO_HIGH, "past-ffff", "its eight registers would run past port FFFF and wrap to the lowest ports"},
    {BASE_OVER_PCI, "over-pci-ports", "its eight registers would lie over the PCI configuration ports 0CF8-0CFF"},
    {BASE_OVER_DELAY, "over-delay-port", "its eight registers would lie over the delay port 00EB, which the probe writes"},
};

} // namespace

// judge() stores the result for accepted and refused bases alike, so a reason without an entry in
// the table gives an empty text rather than null.
const char *refusal_sentence(uint8_t why)
{
    for (const auto &r : REFUSALS)
        if (r.why == why)
            return r.sentence;
    return "";
}

// Gives null for a reason the table does not hold, unlike refusal_sentence(), so a caller must
// test the result before using it as text.
const char *refusal_name(uint8_t why)
{
    for (const auto &r : REFUSALS)
        if (r.why == why)
            return r.name;
    return nullptr;
}

// Lets the probe's own discovery run over the dump and keeps the base it arrives at and the reason
// to refuse it; judge() takes both as given. If that run read a register the dump does not hold,
// bad() ends it, since a base built on an unknown byte tells nothing.
Discovery discover(const Board &b, const std::string &as_root)
{
    const sim::Machine first = discovery_run(b.functions);
    if (!first.pci.unknown_reads.empty()) {
        // The address packs the device in bits 15-11, the function in 10-8 and the register in
        // 7-0: 1880 is device 3, function 0, register 80. The first such read is enough for the
        // complaint.
        const uint16_t r = first.pci.unknown_reads.front();
        const PciFunction *f = function_at(b.functions, r >> 11, r >> 8 & 7);
        const size_t held = f ? f->bytes.size() : 0;
        bad(b.source, 0, "the dump of " + bdf(r >> 11) + " holds only " + std::to_string(held) +
                             " bytes, but the probe reads its register " + hex(r & 0xFF, 2) + "; " +
                             (b.from_sysfs ? "run fsbcheck as root (" + as_root + "), or " : std::string()) +
                             "save the whole configuration space as root: sudo lspci -xxx > board.txt");
    }
    Discovery d;
    d.reads = config_reads(first);
    // program_view() takes no machine, so it is read here, right after the discovery and before
    // anything runs again.
    d.base = sim::program_view().word_data;
    d.direct = sim::program_view().pci_direct;
    d.refusal = smb_base_refusal(d.base);
    // Discovery's last configuration read is that of the base register, so there must be at least
    // one. judge() takes the enable bits, the function's name and the owner lookup from it.
    d.base_register = d.reads.back();
    return d;
}

// Found by running the probe over made-up blocks, so the rule follows the probe's code instead of
// repeating it. The runs happen at the first call; later calls return a reference to the same
// result.
const DecodeRule &decode_rule()
{
    static const DecodeRule rule = [] {
        std::vector<PciFunction> board(1, PciFunction{3, 0, std::vector<uint8_t>(256, 0)});
        // Configuration space is little-endian: 63 15 at offset 2 reads as 1563, and 00 05 at
        // offset 80 as 0500. The base must equal the one given to lay_out() below, or the
        // controller would not stand where the probe looks.
        board[0].bytes[2] = 0x63, board[0].bytes[3] = 0x15, board[0].bytes[0x81] = 0x05; // 1563, base 0500
        auto run = [&](std::vector<uint8_t> block) {
            sim::Machine m = lay_out(board, 0x0500, block);
            sim::run_program(m);
            return answer_of(m);
        };
        DecodeRule r;
        // Byte 6 alone varies, with its high nibble held at A: n = 5 gives A5. The array is thus
        // indexed by the low nibble.
        for (uint8_t n = 0; n < 16; n++)
            r.by_nibble[n] = run({0, 0, 0, 0, 0, 0, uint8_t(0xA0 | n), 0});
        const Answer zero = run({0, 0, 0, 0, 0, 0, 0, 0});
        // Blocks of zeros grow by one byte until the answer equals that for eight, which gives the
        // shortest block the probe takes like a whole one. At 8 the loop ends without a further
        // run, as that is the case compared with.
        while (r.fewest < 8 && run(std::vector<uint8_t>(r.fewest, 0)) != zero)
            r.fewest++;
        r.short_block = run({});
        return r;
    }();
    return rule;
}

namespace {

using Piece = Verdict::Piece;

// A piece the verdict can rest on: nothing wanting, nothing to get.
Piece settled(const char *name, const char *state, std::string found)
{
    Piece p;
    p.name = name, p.state = state, p.found = std::move(found);
    return p;
}

// The PCI dump: whole, or maybe cut where the verdict rests on a device
// it leaves out.
Piece pci_piece(const Board &b, const Verdict &v, const Asked &asked)
{
    // Three things can change this piece, tried in turn: a function that did not answer, a
    // decoding bit that leaves the answer open, a possible cut. The first that leads to a return
    // is the one told, so judge() must have filled v.steps and v.decoding_undecides before.
    Piece p = settled("pci", "whole",
                      b.from_sysfs ? "this machine's own configuration space, from sysfs" : "the dump " + b.source + ", whole");
    // A function listed but all ones: asleep or going away when it was
    // read. At boot the probe reads it as it really is.
    for (const auto &s : v.steps)
        if (s.present && !s.answered) {
            const std::string f = bdf(s.read.dev, s.read.fn);
            p.state = "did-not-answer";
            p.found = (b.from_sysfs ? "sysfs lists " : "the dump " + b.source + " lists ") + f +
                      ", which the probe's discovery reads, but its configuration space read all ones: it did not "
                      "answer when it was read (a function in a low-power state, or going away), and at boot the "
                      "probe reads it as it really is";
            p.wanting = true;
            p.get = "sudo lspci -s " + f + " -x\n" + (b.from_sysfs ? asked.as_root : "sudo lspci -xxx > board.txt");
            p.how = "once " + f + " answers (the first shows an ID other than ffff), " +
                    (b.from_sysfs ? std::string("run fsbcheck again") : "save the dump again and pass it with --lspci board.txt");
            return p;
        }
    if (v.decoding_undecides) {
        const std::string f = function_name(v.base_register.read.dev, v.base_register.read.fn);
        p.state = "decoding-unsure";
        p.found += "; register 0x80's I/O decoding bit may be the kernel's driver's, not the firmware's: the driver "
                   "turns it on where the firmware left it off, and the kernel's log no longer reaches back to the "
                   "boot to say whether it did";
        p.wanting = true;
        const std::string module = v.bound.empty() ? "MODULE" : v.bound;
        // With no driver bound the module's name is not known here: modprobe -R prints what the
        // device's alias resolves to without loading it, and the reader puts that in for MODULE.
        p.get = (v.bound.empty() ? "modprobe -R \"$(cat /sys/bus/pci/devices/" + f + "/modalias)\"\n" : std::string()) +
                asked.as_root;
        p.how = "the firmware's own setting: boot Linux once with modprobe.blacklist=" + module +
                " on the kernel command line" + (v.bound.empty() ? " (the first command names MODULE)" : "") +
                ", so that the driver never loads, then run fsbcheck";
        return p;
    }
    if (!b.maybe_cut)
        return p;
    // A cut takes off the functions that lspci would have listed after the
    // last one the dump holds.
    bool absent = false;
    // Device and function are packed into one number that follows lspci's order. If the dump ends
    // with 1D.0 (E8), a missing 1F.0 (F8) may have been cut off; a missing 03.0 (18) would have
    // stood earlier, so the cut does not explain it.
    for (const auto &s : v.steps)
        absent |= !s.present && unsigned(s.read.dev << 3 | s.read.fn) > b.last;
    p.state = "maybe-cut";
    p.found = "the dump " + b.source + " ends without the blank line that lspci writes after every device, so it "
              "may have been cut there";
    // A possible cut holds the verdict back where it may hide a device the probe reads. Otherwise
    // the state still says maybe-cut, but the piece counts as complete.
    if (absent) {
        p.wanting = true;
        p.found += ", and the probe's discovery reads a device that would stand after the cut";
        p.get = "sudo lspci -xxx > board.txt";
        p.how = "the whole output, passed with --lspci board.txt";
    }
    return p;
}

// Words the state that ask_port_list() chose. States that leave the question open are wanting and
// carry the command that would settle it; NOT_DRIVEN, SMBUS and OTHER are settled, the last
// because its foreign owner already decides the verdict in judge().
Piece ports_piece(const Verdict &v, const Asked &asked)
{
    using O = Verdict::Owners;
    const O &o = v.owners;
    const std::string eight = ports(v.base, v.base + 7u);
    const std::string save = "sudo cat /proc/ioports > ioports.txt";
    const std::string on_board = "on the board, passed with --ioports ioports.txt";
    switch (o.state) {
    case O::NOT_DRIVEN: return settled("ports", "not-driven", "not asked: the probe touches no controller port");
    case O::NO_LIST: return {"ports", "no-list", "no port list", true, save, on_board};
    case O::NOT_BOARDS:
        return {"ports", "not-the-boards", "only this machine's /proc/ioports, and this machine is not the board", true,
                save, on_board};
    case O::UNSURE:
        return {"ports", "cannot-tell",
                "only this machine's /proc/ioports, and without root its sysfs shows too little to tell whether it "
                "is the board",
                true, asked.as_root, "as root; or " + std::string(on_board) + ": " + save};
    case O::HIDDEN:
        return {"ports", "no-addresses", o.file + " shows no addresses: it was read without root", true, save, on_board};
    case O::THIS_MACHINES:
        return {"ports", "this-machines", o.file + " is this machine's own port list, and this machine is not the board",
                true, save, on_board};
    case O::EMPTY_HERE:
        return {"ports", "empty-here", "this machine's /proc/ioports lists no port at all (a container?)", true,
                save, "on the machine itself, not in a container, passed with --ioports ioports.txt"};
    case O::UNCLAIMED:
        // Reached with no entry but bus windows over the ports, or with the base's own function as
        // the deepest. In both cases a driver would add its own entry once loaded, so the command
        // loads it before the list is read again.
        return {"ports", "unclaimed",
                o.file + " gives " + eight + " to no driver" +
                    (o.deepest.empty() ? std::string(", as with the controller's driver unloaded")
                                       : ": they lie under " + bdf(v.base_register.read.dev, v.base_register.read.fn) +
                                             ", the base's own function, and no driver has claimed them"),
                true, load_driver_command(v.base_register.read) + "\n" + (asked.board_here ? asked.as_root : save),
                asked.board_here ? "load the controller's driver, then run fsbcheck again"
                                 : "on the board: load the controller's driver, then save the port list, passed with "
                                   "--ioports ioports.txt"};
    case O::SMBUS:
        return settled("ports", "smbus", o.file + " gives " + eight + " to an SMBus driver alone");
    case O::OTHER: break;
    }
    return settled("ports", "other", o.file + " gives " + eight + " to another owner than an SMBus controller");
}

// The ports piece: the controller's eight, and any other port the probe
// touches that the list gives to someone who may not hold it.
Piece ports_piece_of(const Verdict &v, const Asked &asked)
{
    Piece p = ports_piece(v, asked);
    std::string others;
    for (const auto &r : v.ports)
        // The data ports are asked with the address port, as one range.
        if (r.kind != "controller" && r.kind != "pci-data" && !r.foreign.empty())
            others += (others.empty() ? "" : "; ") + ports(r.asked_lo, r.asked_hi) + " to " + r.foreign[0];
    if (others.empty())
        return p;
    const bool controller = p.state != "not-driven";
    // Replaces the piece together with anything it was wanting, since a foreign owner makes the
    // verdict UNSAFE whatever else could be fetched. What was found for the controller stays in
    // front; of each other range the first foreign owner is named.
    return settled("ports", "other", (controller ? p.found + "; and it gives " : "the port list gives ") + others);
}

// Each test relies on those before it having failed: no controller port touched, no block, a
// failed read, a zero count, a driver without counts, a direct read, and last plain bytes. It
// reads v.outcome and the doubt in v.block, so judge() must have compared the readings first.
Piece block_piece(const Verdict &v)
{
    const BlockEvidence &b = v.block;
    if (!v.drives)
        return settled("block", b.from == BlockEvidence::NONE ? "none" : "not-needed",
                       "plays no part: the probe touches no controller port" +
                           (b.left_out ? "; " + b.file + " was left out" +
                                             (b.refused || b.block.failed ? std::string(" (it holds no block, and needs none)")
                                                                          : std::string())
                                       : std::string()));
    std::string where = b.from == BlockEvidence::FILE ? b.file + (b.block.format.empty() ? "" : ", " + b.block.format)
                                                       : "read on " + b.adapter;
    for (const std::string &note : b.block.notes)
        where += "; " + note;
    // Nothing is wanting here: the verdict rests on the ports the probe touches, and a missing
    // block leaves open only what it would print.
    if (b.from == BlockEvidence::NONE)
        return settled("block", "none", "not given: the outcome is not told");
    // A failed read is an observation, not a gap: judge() runs the probe with no bytes for it and
    // can still tell the answer.
    if (b.block.failed)
        return settled("block", "failed", "the read failed (" + where + ")");
    if (b.block.zero_count)
        return {"block", "no-count",
                "i2cdump's read came back with a count of 0 (" + where + "): the controller's driver reported no "
                "count, so the block is not known",
                true, "sudo ./fsbcheck --read-direct", "on the board, as the probe reads it"};
    if (b.no_count && b.undecided)
        return {"block", "no-count-undecided",
                "read on " + b.adapter + " through " + b.driver + ", which reports no count: " + b.inferred, true,
                "sudo ./fsbcheck --read-direct", "as the probe reads it, on the controller's ports"};
    if (b.no_count)
        return settled("block", "no-count-inferred",
                "read on " + b.adapter + " through " + b.driver + ", which reports no count: " + b.inferred);
    if (b.from == BlockEvidence::DIRECT)
        return settled("block", "bytes",
                std::to_string(b.block.bytes.size()) + " bytes, read by the probe's own code on " +
                    ports(v.base, v.base + 7u));
    Piece p = settled("block", "bytes", std::to_string(b.block.bytes.size()) + " bytes (" + where + ")");
    // What else the text could have been (a count in front that changes
    // the answer among it, which judge() says): said, and the block taken
    // all the same, unless the two readings give different answers.
    if (!b.block.doubt.empty())
        p.state = "doubtful";
    else if (v.outcome.count_first)
        p.state = "count-first";
    if (v.outcome.count_first) {
        // Where the answers differ the block carries a doubt, so the state is "doubtful" and the
        // piece holds the verdict back; where they agree it does not matter which reading is
        // right, and nothing is asked for.
        const bool differ = v.outcome.without_count != v.outcome.answer;
        p.found += ": its first byte may be the count of the bytes after it" +
                   std::string(differ ? ", and read without it the probe's answer differs"
                                      : ", and read without it the probe's answer is the same");
        if (differ) {
            p.wanting = true;
            p.get = "sudo ./fsbcheck --read-block\nsudo i2cget -y BUS 0x69 0x00 s > block.txt 2>&1";
            p.how = "on the board, or in SMBus block mode, which keeps no count among the bytes, passed with --block "
                    "block.txt";
        }
    }
    return p;
}

} // namespace

// The device's modalias lets modprobe find the module itself, so no driver needs naming here. For
// device 3, function 0 the path ends in 0000:00:03.0/modalias; the quotes keep the alias one
// argument.
std::string load_driver_command(const ConfigRead &base_register)
{
    return "sudo modprobe \"$(cat /sys/bus/pci/devices/" + function_name(base_register.dev, base_register.fn) +
           "/modalias)\"";
}

const char *verdict_name(Verdict::Word w)
{
    // With no default label, a compiler that checks switches over enums can point out a Word added
    // without a name here. The empty text after it is for a value outside the enum.
    switch (w) {
    case Verdict::SAFE: return "safe";
    case Verdict::UNSAFE: return "unsafe";
    case Verdict::UNTOLD: return "cannot-tell";
    }
    return "";
}

// Fills the Verdict in order of dependence: the probe's run, the port rows, their owners, the
// outcome, the pieces of evidence and last the word and status. `d` must come from discover() on
// the same board, as its base decides where the simulated controller stands. `adapters` serves
// just to put a bus number into the commands.
Verdict judge(const Evidence &e, const Discovery &d, const std::vector<unsigned> &adapters, const Asked &asked)
{
    const Board &b = e.board;
    Verdict v;
    v.source = b.source;
    v.source_given = b.given;
    v.other_domains = b.other_domains;
    v.block = e.block;
    v.base = d.base;
    v.refusal = d.refusal;
    v.refused_for = refusal_sentence(d.refusal);

    // The whole run, with a controller at that base answering with the
    // clock generator's block (none when the read failed; a neutral one,
    // for the ports alone, when there is no block).
    const bool have_block = e.block.from != BlockEvidence::NONE && !e.block.left_out;
    // Null unless the evidence holds a recorded conversation with the controller. It points into
    // `e` and is used again for the /V run further down.
    const sim::Smbus *replay = e.block.replayed ? &e.block.replay : nullptr;
    // The enable bits as the probe finds them at boot: register 0x80's on
    // the first layout, with I/O decoding off where the driver's log says it
    // turned it on.
    uint8_t enables = BOTH_ENABLED;
    // The register's bits count where the probe reads it directly and accepts the base; otherwise
    // both are taken as on.
    if (d.direct && d.refusal == BASE_OK)
        enables = uint8_t(d.base_register.value & BOTH_ENABLED);
    if (asked.decoding_from == Verdict::DRIVER_LOGGED)
        enables &= uint8_t(~IO_DECODING);
    sim::Machine run = lay_out(b.functions, d.base, have_block ? e.block.block.bytes : std::vector<uint8_t>(17, 0),
                               replay, enables);
    sim::run_program(run);
    // Taken from this run and not from d.reads, so a configuration read the probe makes after its
    // discovery is among the steps too.
    for (const ConfigRead &r : config_reads(run))
        v.steps.push_back(step_of(b, r));
    v.direct = d.direct;
    v.base_register = step_of(b, d.base_register);
    // A function that does not answer reads as all ones, which would show both enable bits set, so
    // they are kept for one that answered.
    if (v.direct && v.base_register.answered) {
        v.enables_read = true;
        v.io_decoding = d.base_register.value & IO_DECODING;
        v.host_enable = d.base_register.value & HOST_ENABLE;
        v.bound = asked.bound;
        v.decoding_from = asked.decoding_from; // asked only where decoding reads on
        v.log_asked = asked.board_here;
    }

    // Sets drop repeats and keep the ports in order, which the rows below need for their first and
    // last port. Whatever is neither a PCI port nor the delay port counts as the controller's, so
    // a stray access would show up in v.drives.
    std::set<unsigned> pci, controller;
    bool delay = false;
    for (const auto &ev : run.trace) {
        if (ev.kind != sim::Ev::In && ev.kind != sim::Ev::Out)
            continue;
        if (sim::Pci::claims(ev.port))
            pci.insert(ev.port);
        else if (ev.port == DELAY_PORT)
            delay = true;
        else
            controller.insert(ev.port);
    }
    v.drives = !controller.empty();
    // The trace and the rule are two accounts of one thing: controller ports are touched exactly
    // when the base is accepted. If they part, one of them is wrong and no verdict can rest on
    // either.
    if (v.drives != (d.refusal == BASE_OK))
        refuse("the probe's run and its rule for a base disagree on " + hex(d.base, 4));
    auto row = [&](const char *kind, unsigned lo, unsigned hi, std::vector<unsigned> touched = {}) {
        Verdict::Ports p;
        p.kind = kind, p.lo = lo, p.hi = hi, p.touched = std::move(touched);
        v.ports.push_back(p);
    };
    row("pci-address", 0xCF8, 0xCF8);
    // From the lowest touched port above 0CF8 to the highest touched: accesses at 0CF8, 0CFC and
    // 0CFD give 0CFC-0CFD. The run must have touched a data port, or upper_bound() would have
    // nothing to point at.
    row("pci-data", *pci.upper_bound(0xCF8), *pci.rbegin());
    if (v.drives)
        row("controller", d.base, d.base + 7u, {controller.begin(), controller.end()});
    if (delay)
        row("delay", DELAY_PORT, DELAY_PORT);

    // With nothing driven v.owners keeps its initial state, and whoever holds the ports at a
    // refused base is not counted against the probe.
    if (v.drives)
        v.owners = ask_port_list(e.ports, d.base, d.base_register);
    // Every other port it touches is asked about too: the PCI configuration
    // ports are the configuration mechanism's alone, the delay port nobody's.
    for (auto &p : v.ports) {
        // The controller's row takes over what ask_port_list() found, which weighs depth and PCI
        // function; the other rows need names alone. The delay port is asked with no allowed
        // owner, so any holder is foreign. Both PCI rows ask about 0CF8-0CFF and so get the same
        // owners.
        if (p.kind == "controller") {
            p.asked = v.owners.listed();
            p.asked_lo = p.lo, p.asked_hi = p.hi;
            p.owners = v.owners.deepest, p.more_owners = v.owners.more_deepest, p.foreign = v.owners.foreign;
        } else if (p.kind == "delay")
            ask_about(e.ports, p, DELAY_PORT, DELAY_PORT, "");
        else
            ask_about(e.ports, p, PCI_PORTS_LO, PCI_PORTS_HI, PCI_MECHANISM_NAME);
    }
    v.nothing_read = asked.read_block && !v.drives;
    // Without a block the answer can still be told where the probe drives nothing or an enable bit
    // is off, as the neutral block used for the run then has no part in it.
    v.outcome.told = !v.drives || have_block || !(enables & IO_DECODING) || !(enables & HOST_ENABLE);
    if (v.outcome.told)
        v.outcome.answer = answer_of(run);
    // Where the decoding bit may be the driver's, the firmware's may have
    // been off: the answer then, and told only where it is the same.
    if (v.drives && v.decoding_from == Verdict::MAYBE_DRIVERS) {
        // Runs again with that bit cleared and no block. If the answer is the one already told,
        // the doubt changes nothing; if it differs, or none could be told, the outcome is
        // withdrawn and pci_piece() asks for the firmware's own setting.
        sim::Machine off = lay_out(b.functions, d.base, {}, nullptr, uint8_t(enables & ~IO_DECODING));
        sim::run_program(off);
        v.with_decoding_off = answer_of(off);
        v.decoding_undecides = !v.outcome.told || v.with_decoding_off != v.outcome.answer;
        if (v.decoding_undecides)
            v.outcome.told = false;
    }
    // A count in front moves every byte up by one: the probe's run over the
    // bytes after it says whether that changes its answer.
    if (v.drives && have_block && e.block.block.count_first) {
        const std::vector<uint8_t> &bytes = e.block.block.bytes;
        // Leaves out the first byte, so there must be one. The probe's byte 6 is then bytes[7],
        // where the first run took bytes[6].
        sim::Machine without = lay_out(b.functions, d.base, {bytes.begin() + 1, bytes.end()});
        sim::run_program(without);
        v.outcome.count_first = true;
        v.outcome.without_count = answer_of(without);
        const Answer with = answer_of(run);
        // A doubt that came with the evidence is kept, not overwritten. It is set in v's own copy
        // of the block, where block_piece() looks for it.
        if (v.outcome.without_count != with && v.block.block.doubt.empty())
            v.block.block.doubt = "its first byte, " + hex(bytes[0], 2) + ", is the number of bytes after it: the "
                                  "count that an I2C block read or a copy by hand keeps in front, or the block's own "
                                  "first byte; taken as the block, FSBPROBE would print \"" + with.line +
                                  "\", without the count \"" + v.outcome.without_count.line + "\"";
    }
    // A direct read: the probe's own run over the controller as it
    // answered, with /V, for its account of the conversation.
    if (v.drives && replay) {
        sim::Machine verbose = lay_out(b.functions, d.base, {}, replay);
        // Must be set before the run; DOS hands a program its tail with the leading blank. This
        // run serves its text alone, the answer having been taken from the earlier one.
        verbose.set_command_tail(verbose.current_psp, " /V");
        sim::run_program(verbose);
        const std::string &out = verbose.stdout_bytes;
        bool on = false;
        // Goes by line feeds, so text after the last one is not looked at. The CR that DOS writes
        // before it is taken off before the line is kept.
        for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string line = out.substr(at, nl - at);
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Copying starts with the first line that opens with "Count " or "No byte 6", that
            // line included, and stops before the next "MBCLK " line. One that stands ahead of the
            // start is passed over and does not end the loop.
            on |= line.rfind("Count ", 0) == 0 || line.rfind("No byte 6", 0) == 0;
            if (on && line.rfind("MBCLK ", 0) == 0)
                break;
            if (on)
                v.outcome.account.push_back(line);
        }
    }
    // Bytes are present in these cases, so the outcome may have been marked as told above; but
    // they are not known to be the block, and it is withdrawn.
    if (v.block.undecided || v.block.block.zero_count)
        v.outcome.told = false;
    if (v.drives && !have_block) {
        // On the board itself, the commands name its adapter when the
        // kernel shows which one it is.
        v.bus = asked.bus >= 0                     ? std::to_string(asked.bus)
                : b.here && adapters.size() == 1 ? std::to_string(adapters[0])
                                                   : "BUS";
        v.commands = block_command_list(v.bus, v.direct);
        v.rule = decode_rule();
    }

    // The order matters: the lines below reach the PCI piece as 0 and the ports piece as 1.
    v.evidence = {pci_piece(b, v, asked), ports_piece_of(v, asked), block_piece(v)};
    // What a terminal's copy left around a dump, said beside it.
    auto left_out = [](Piece &p, const std::vector<std::string> &notes) {
        // Three notes a, b and c come out as "; left out of the terminal's copy: a, b and c"; a
        // single one gets the lead-in alone.
        for (size_t i = 0; i < notes.size(); i++)
            p.found += (i ? i + 1 == notes.size() ? " and " : ", " : "; left out of the terminal's copy: ") + notes[i];
    };
    left_out(v.evidence[0], b.notes);
    left_out(v.evidence[1], e.ports.notes);
    if (e.ports.tab != 8)
        v.evidence[1].found += "; " + editors_tabs(e.ports.tab);
    bool wanting = false;
    for (const Piece &p : v.evidence)
        wanting |= p.wanting;
    bool foreign = false;
    for (const auto &p : v.ports)
        foreign |= !p.foreign.empty();
    // Foreign owners come first because nothing still to be fetched would undo them: a driver on
    // the delay port gives UNSAFE even beside a PCI dump that may be cut. With neither, the status
    // tells a run that drives the controller from one that leaves it alone.
    if (foreign)
        v.word = Verdict::UNSAFE, v.status = DRIVES_OTHER;
    else if (wanting)
        v.word = Verdict::UNTOLD, v.status = CANNOT_TELL;
    else
        v.word = Verdict::SAFE, v.status = v.drives ? DRIVES_SMBUS : TOUCHES_NOTHING;
    // Told only where the block leaves no doubt.
    if (v.outcome.count_first && v.outcome.without_count != v.outcome.answer)
        v.outcome.told = false;
    return v;
}

} // namespace check
