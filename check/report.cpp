/*
 * Writes a finished Verdict out as plain text for a person to read. report joins the sections in a
 * fixed order: the discovery, the base, the ports, who owns them, the outcome, and the evidence
 * with the verdict in words. The section functions read the same const Verdict and return strings;
 * they choose words from its states and flags, so the order of their tests decides which
 * explanation is printed. owners and other_owners return an empty string when they have nothing to
 * say. Prose goes through wrapped, while commands set apart for copying are added unwrapped.
 */
#include "check/report.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace check {

namespace {

// After every WARNING of a port given to someone else.
const char DO_NOT_RUN[] = "  The probe would write to these ports all the same: do not run it on this board.\n";

std::string said(const Answer &a)
{
    return "\"" + a.line + "\", status " + std::to_string(a.status) + ", " + a.mbclk;
}

// The rule in words, for a board whose block is not known.
std::string decode_rule_text(const DecodeRule &r)
{
    std::string text = "The probe reads the block from SMBus address 0x69 and decodes byte 6: a low nibble of ";
    // Joins neighbouring nibbles that give the same answer: if 0 to 4 share one and 5 has another,
    // the text reads "0 to 4 give ...; 5 gives ...". n jumps past the run, so each of the sixteen
    // nibbles is covered once.
    for (unsigned n = 0; n < 16;) {
        unsigned last = n;
        while (last + 1 < 16 && r.by_nibble[last + 1] == r.by_nibble[n])
            last++;
        // The longest text, "0 to F give ", takes 13 bytes with its end mark, so 16 are enough;
        // longer wording needs a larger buffer.
        char nibbles[16];
        if (last == n)
            snprintf(nibbles, sizeof nibbles, "%X gives ", n);
        else
            snprintf(nibbles, sizeof nibbles, "%X to %X give ", n, last);
        text += std::string(n ? "; " : "") + nibbles + said(r.by_nibble[n]);
        n = last + 1;
    }
    return text + "; a block of fewer than " + std::to_string(r.fewest) + " bytes gives " + said(r.short_block) + ".";
}

// Whose the I/O decoding bit is: the kernel's driver for the controller
// turns it on where the firmware left it off, and its log says so.
std::string decoding_words(const Verdict &v)
{
    const std::string driver = v.bound.empty() ? "The kernel's driver for the controller" : "The kernel's driver " + v.bound;
    // The two cases that return tell what is known or open about the driver's part. AS_READ goes
    // on to the code below the switch, which looks at the bit and at whether the log was asked.
    switch (v.decoding_from) {
    case Verdict::DRIVER_LOGGED:
        return "The kernel's log says that its driver turned I/O decoding on (\"I/O space not enabled, trying "
               "manually\"): the firmware left it off, and the probe, booted fresh, finds it off.";
    case Verdict::MAYBE_DRIVERS:
        return driver + " may have turned I/O decoding on since the boot (it does where the firmware left it off, "
               "and says so in the kernel's log, which no longer reaches back to the boot): the probe reads the "
               "block only where the firmware turns I/O decoding and the host on. With decoding on, " +
               (v.decoding_undecides && v.outcome.answer.line.empty() ? std::string("the block decides")
                                                                    : "it would print \"" + v.outcome.answer.line + "\"") +
               "; with decoding off, \"" + v.with_decoding_off.line + "\".";
    case Verdict::AS_READ: break;
    }
    // With decoding off there is nothing to explain, and the text is empty. With it on, a log that
    // was asked and names no driver settles the matter; without a log the last return gives the
    // reader the command, after a newline at which discovery cuts.
    if (!v.io_decoding || v.log_asked)
        return v.io_decoding ? "The kernel's log reaches back to the boot and says no driver turned it on: it is the "
                               "firmware's."
                             : "";
    return "Taken with the controller's driver loaded, the dump may show the driver's decoding bit; the board's "
           "kernel log says whether it turned it on:\nsudo dmesg | grep \"I/O space not enabled\"";
}

// The discovery as the probe's run made it: each configuration read in
// turn, and the base it took from the last.
std::string discovery(const Verdict &v)
{
    std::string out = "Discovery, the configuration reads the probe makes:\n";
    for (size_t i = 0; i < v.steps.size(); i++) {
        const Verdict::Step &s = v.steps[i];
        const ConfigRead &r = s.read;
        std::string line = "register " + hex(r.reg, 2) + " of " + bdf(r.dev, r.fn) + " reads " +
                           hex(r.value, r.width / 4);
        // The all-ones cases come first, so that the ID is split only for a function that
        // answered: 0x15638086 gives device ID 1563 and vendor 8086.
        if (s.present && !s.answered)
            line += ": listed, but it did not answer when the dump was taken (all ones)";
        else if (!s.present)
            line += ": no such function on the board (all ones)";
        else if (r.reg == 0x00 && r.width == 32)
            line += ": device ID " + hex(r.value >> 16, 4) + ", vendor " + hex(r.value & 0xFFFF, 4);
        // The last read is the one that gave the base. A colon and space already in the line mean
        // that an explanation is there, so the base is joined with a semicolon; the search wants
        // the space too, as a PCI address may hold a bare colon.
        if (i + 1 == v.steps.size())
            line += std::string(line.find(": ") == std::string::npos ? ": " : "; ") + "the probe takes base " +
                    hex(v.base, 4) + " from it";
        out += wrapped(line, "  ");
        if (v.enables_read && i + 1 == v.steps.size()) {
            // Bit 1 is the host enable and bit 0 the I/O decoding, printed in that order: host on
            // with decoding off reads 10.
            out += wrapped(std::string("its bits 1-0 read ") + char('0' + v.host_enable) + char('0' + v.io_decoding) +
                               ": I/O decoding " + (v.io_decoding ? "on" : "off") + ", host enable " +
                               (v.host_enable ? "on" : "off") + ". The probe sets neither: with decoding off, " +
                               "every read at the base gets all ones, with the host off no transaction starts, and "
                               "the probe says Unknow.",
                           "  ");
            // Words, and a command on a line of its own after them.
            const std::string words = decoding_words(v);
            // decoding_words may return nothing, prose, or prose, a newline and a command. Without
            // a newline nl is npos, substr takes the whole text and no command line follows.
            const size_t nl = words.find('\n');
            if (!words.empty())
                out += wrapped(words.substr(0, nl), "  ");
            if (nl != std::string::npos)
                out += "    " + words.substr(nl + 1) + "\n";
        }
    }
    return out;
}

std::string port_rows(const Verdict &v)
{
    std::string out = "\nPorts it would read or write:\n";
    for (const auto &p : v.ports) {
        std::string what;
        // The last branch takes whatever is not one of the three kinds before it, so a new kind
        // would be printed as the delay port unless it gets a branch here.
        if (p.kind == "pci-address")
            what = "PCI configuration address (32-bit writes)";
        else if (p.kind == "pci-data")
            what = "PCI configuration data (reads)";
        else if (p.kind == "controller") {
            what = "the SMBus controller's registers (these:";
            for (unsigned t : p.touched) {
                what += ' ';
                what += ports(t, t);
            }
            what += ")";
        } else
            what = "the delay port (writes only)";
        const std::string range = ports(p.lo, p.hi);
        // Pads the range to 11 columns: 0CF8-0CFF, nine characters, gets two spaces. The
        // subtraction is unsigned, so a range text must not be longer than 11.
        out += "  " + range + std::string(11 - range.size(), ' ') + what + "\n";
    }
    return out;
}

std::string owners(const Verdict &v)
{
    using Owners = Verdict::Owners;
    const Owners &o = v.owners;
    const std::string eight = ports(v.base, v.base + 7u);
    std::string out = "\nWho owns " + eight + ":\n";
    // States without a usable list return here with the reason, and NOT_DRIVEN drops the heading
    // as well. UNCLAIMED, SMBUS and OTHER break out, since a list was read for them and its
    // entries, or their absence, can be shown.
    switch (o.state) {
    case Owners::NOT_DRIVEN: return "";
    case Owners::NO_LIST: return out + "  no port list (no /proc/ioports here, and no --ioports FILE)\n";
    case Owners::NOT_BOARDS:
        return out + wrapped("no port list for this board: this machine's /proc/ioports is its own, and its PCI "
                             "configuration space is not the dump's, so the board's ports may lie elsewhere. Ask for "
                             "the board's (sudo cat /proc/ioports > ioports.txt) and pass it with --ioports FILE.",
                             "  ");
    case Owners::UNSURE:
        return out + wrapped("no port list for this board: this machine's /proc/ioports counts only where this "
                             "machine is the dump's board, and without root its sysfs shows too little of its PCI "
                             "configuration space to tell. Run fsbcheck as root, or pass the board's port list "
                             "(sudo cat /proc/ioports > ioports.txt) with --ioports FILE.",
                             "  ");
    case Owners::HIDDEN:
        return out + wrapped("the port list " + o.file + " shows no addresses (Linux shows them to root only), so "
                             "who owns these ports cannot be told: save it as root, sudo cat /proc/ioports > "
                             "ioports.txt.",
                             "  ");
    case Owners::THIS_MACHINES:
        return out + wrapped("the port list " + o.file + " is this machine's own (its /proc/ioports), and this "
                             "machine is not the dump's board: it says nothing of the board's ports. Ask for the "
                             "board's (sudo cat /proc/ioports > ioports.txt) and pass it with --ioports FILE.",
                             "  ");
    case Owners::EMPTY_HERE:
        return out + wrapped("this machine's /proc/ioports lists no port at all, as a container sees it, so who owns "
                             "these ports cannot be told: run fsbcheck on the machine itself, or pass the board's "
                             "port list (sudo cat /proc/ioports > ioports.txt) with --ioports FILE.",
                             "  ");
    case Owners::UNCLAIMED:
        break;
    case Owners::SMBUS:
    case Owners::OTHER: break;
    }
    for (const auto &e : o.entries)
        out += "  " + std::string(2 * size_t(e.depth), ' ') + ports(e.lo, e.hi) + " : " + e.name + "\n";
    if (o.more_entries)
        out += "  ... and " + std::to_string(o.more_entries) + " more entries over them\n";
    if (o.window_only)
        out += "  no device or driver in " + o.file + " claims " + eight + ", only a bus's window\n";
    else if (o.entries.empty())
        out += "  nothing in " + o.file + " lists " + eight + "\n";
    if (o.state == Owners::SMBUS)
        return out + "  the kernel lists these ports as an SMBus controller's\n";
    // The wording tells two situations apart: no owner found over the ports, as with no driver
    // loaded, and ports under the controller's own function without a driver's entry. Both end in
    // the same commands, left unwrapped.
    if (o.state == Owners::UNCLAIMED)
        return out + wrapped("no driver has claimed " + eight +
                                 (o.deepest.empty() ? std::string(", as with the controller's driver unloaded")
                                                    : ": they lie under " +
                                                          bdf(v.base_register.read.dev, v.base_register.read.fn) +
                                                          ", the function whose register gives the base, with no "
                                                          "driver's entry over them") +
                                 ": who owns them cannot be told. Load the controller's driver and save the list "
                                 "again:",
                             "  ") +
               "    " + load_driver_command(v.base_register.read) + "\n    sudo cat /proc/ioports > ioports.txt\n";
    // With SMBUS and UNCLAIMED returned above, the state here is OTHER, and what follows is a
    // warning. Owners A and B with two more not named give "A and to B and to 2 more", which reads
    // on from "gives them to".
    std::string whose;
    for (size_t i = 0; i < o.deepest.size(); i++)
        whose += (i ? " and to " : "") + o.deepest[i];
    if (o.more_deepest)
        whose += " and to " + std::to_string(o.more_deepest) + " more";
    // With smbus_alone the trouble is not the kind of owner but its place, another PCI function,
    // so that function is what the warning names. Otherwise the word "alone" is added when there
    // are several owners, counting those not named, and no_driver, if not empty, says which part
    // nobody claims.
    const std::string warning =
        o.smbus_alone
            ? "WARNING: the kernel lists " + eight + " under " + o.other_function + ", another PCI function than " +
                  bdf(v.base_register.read.dev, v.base_register.read.fn) +
                  ", whose register gives the base: they are that device's, not the controller's the probe looks for."
            : "WARNING: the kernel does not list " + eight + " as an SMBus controller's" +
                  (o.deepest.size() + o.more_deepest > 1 ? " alone: it gives " : ": it gives ") +
                  (o.no_driver.empty() ? "them to " + whose : "only part of them to " + whose + ", and " + o.no_driver +
                                                                 " to no driver") +
                  ".";
    return out + wrapped(warning, "  ") +
           DO_NOT_RUN;
}

// The PCI configuration ports and the delay port, which every run
// touches: whose the list says they are, in one line where all is well.
std::string other_owners(const Verdict &v)
{
    // This local hides the function said, which cannot be called by its plain name inside
    // other_owners.
    std::string said, warnings;
    for (const auto &p : v.ports) {
        // The data ports are asked with the address port, as one range.
        if (p.kind == "controller" || p.kind == "pci-data" || !p.asked)
            continue;
        const bool delay = p.kind == "delay";
        const std::string range = ports(p.asked_lo, p.asked_hi);
        std::string whose;
        // Three names are joined as "A, B and C". With two more not named, the last comma stays
        // and the count takes the "and": "A, B, C and 2 more".
        for (size_t i = 0; i < p.owners.size(); i++)
            whose += (i ? (i + 1 == p.owners.size() && !p.more_owners ? " and " : ", ") : "") + p.owners[i];
        if (p.more_owners)
            whose += " and " + std::to_string(p.more_owners) + " more";
        said += std::string(said.empty() ? "The list gives " : " and ") + range + " to " +
                (whose.empty() ? std::string("no one") : whose);
        // One warning for each entry in foreign; an owner that is in owners but not in foreign is
        // just named in the sentence above.
        for (const auto &f : p.foreign)
            warnings += wrapped("WARNING: the kernel gives " + range +
                                    (delay ? ", the delay port the probe writes on every run, to " + f +
                                                 ", where nothing should hold it."
                                           : ", the PCI configuration ports the probe uses on every run, to " + f +
                                                 ", where only the PCI configuration mechanism (" +
                                                 PCI_MECHANISM_NAME + ") should."),
                                "  ");
    }
    if (said.empty())
        return "";
    // "as it should" is added only when no warning was collected, so the sentence and the warnings
    // cannot contradict each other. DO_NOT_RUN follows once, after the last warning.
    std::string out = wrapped(said + (warnings.empty() ? ", as it should." : "."), "  ");
    if (warnings.empty())
        return out;
    return out + warnings + DO_NOT_RUN;
}

std::string outcome(const Verdict &v)
{
    std::string out = "\nOutcome:\n";
    const Answer &a = v.outcome.answer;
    // A probe that drives no controller does not get as far as the block, so the answer is fixed,
    // and the evidence about the block is mentioned just to say that it played no part.
    if (!v.drives) {
        out += "  \"" + a.line + "\", exit status " + std::to_string(a.status) + ", " + a.mbclk +
               ", whatever the clock generator holds\n";
        if (v.nothing_read)
            out += "  --read-block: nothing read, since the probe would touch no controller port here\n";
        if (v.block.left_out)
            out += wrapped("the block file " + v.block.file + " was left out: it plays no part here" +
                               (v.block.block.failed || v.block.refused ? ", and holds no block anyway" : ""),
                           "  ");
        return out;
    }
    const BlockEvidence &b = v.block;
    if (v.outcome.told) {
        // The order matters. Failure is tested before the count, because a failed read has no
        // bytes to count, and silence before other failures, because a failure that is not silence
        // leaves open whether something answers there.
        if (b.from == BlockEvidence::LIVE && b.block.failed && b.silent)
            out += "  the block read at 0x69 on " + b.adapter + " failed (" + b.why +
                   "): nothing answers there, and the probe would get no block either\n";
        else if (b.from == BlockEvidence::LIVE && b.block.failed)
            out += wrapped("the block read at 0x69 on " + b.adapter + " failed (" + b.why +
                               "), which is not silence at 0x69: something may answer there, but no block came, and "
                               "the outcome is the one the probe gives without a block",
                           "  ");
        else if (b.from == BlockEvidence::LIVE && b.no_count)
            out += wrapped("the block read at 0x69 on " + b.adapter + " came back with a count of 0: the kernel's "
                           "driver of this controller, " + b.driver + ", never reports the block's count. " +
                               b.inferred + ".",
                           "  ");
        else if (b.from == BlockEvidence::LIVE)
            out += "  the block read at 0x69 on " + b.adapter + " holds " + std::to_string(b.block.bytes.size()) +
                   " bytes\n";
        else if (b.from == BlockEvidence::DIRECT) {
            // An empty driver means that none was unbound, and neither line is printed. With one,
            // the reader gets either the time it was away or the warning with the command that
            // binds it by hand.
            const Rebinding &r = b.rebinding;
            if (!r.driver.empty() && !r.failed)
                out += wrapped("the kernel's driver " + r.driver + " was unbound from " +
                                   bdf(v.base_register.read.dev, v.base_register.read.fn) + " for the read, " +
                                   std::to_string(r.ms) + " ms, and is bound to it again",
                               "  ");
            // One line, never wrapped, with the command that binds it.
            if (!r.driver.empty() && r.failed)
                out += "  WARNING: " + r.driver + " could not be bound to " +
                       bdf(v.base_register.read.dev, v.base_register.read.fn) + " again after the read: " + r.command +
                       "\n";
            out += "  the block read on " + b.adapter + ", with the probe's own code; as /V tells it:\n";
            for (const auto &l : v.outcome.account)
                out += "    " + l + "\n";
        }
        else if (b.block.failed)
            out += "  the block file says the read failed: the probe would get no block either\n";
        else
            out += "  the block holds " + std::to_string(b.block.bytes.size()) + " bytes\n";
        if (!b.block.doubt.empty())
            out += wrapped("note: " + b.block.doubt, "  ");
        // In this branch both readings of the first byte lead to the same line and status, so the
        // count is a note and not an obstacle. Reading bytes[0] relies on count_first being set
        // just for a block that is not empty.
        if (v.outcome.count_first)
            out += wrapped("note: its first byte, " + hex(b.block.bytes[0], 2) + ", is the number of bytes after it, "
                           "as the count that an I2C block read (i2cget's i mode) or a copy by hand keeps in front; "
                           "without it the probe would print \"" + v.outcome.without_count.line + "\", status " +
                           std::to_string(v.outcome.without_count.status) + ", the same as with it",
                           "  ");
        return out + "  FSBPROBE would print \"" + a.line + "\", end with exit status " + std::to_string(a.status) +
               " and set " + a.mbclk + "\n";
    }
    // From here on the outcome is open, and the first reason that fits is given. A zero count from
    // a block file and an undecided one from a read on the board get the same advice, a direct
    // read, but the second can name the adapter and the driver.
    if (v.block.block.zero_count)
        return out + wrapped("the block file holds i2cdump's \"Block read failed, return code 0\": the read came "
                             "back with a count of 0, which a driver that reports no count gives (the 0x1563 "
                             "controller's does), so the block is not known. Read it on the board, as the probe "
                             "does, on the controller's ports:",
                             "  ") +
               "    sudo ./fsbcheck --read-direct\n";
    if (v.block.undecided) {
        const BlockEvidence &b = v.block;
        return out + wrapped("the block read at 0x69 on " + b.adapter + " came back with a count of 0: the kernel's "
                             "driver of this controller, " + b.driver + ", never reports the block's count, and " +
                                 b.inferred + ". Read it as the probe does, on the controller's ports (it unbinds " +
                                 b.driver + " from the controller for the read, and binds it again):",
                             "  ") +
               "    sudo ./fsbcheck --read-direct\n";
    }
    // Here the two readings are told apart. For a block that starts with 07 and has seven more
    // bytes, 07 may be a count or data; both answers are printed, so that the reader sees what
    // hangs on it.
    if (v.outcome.count_first) {
        const BlockEvidence &b = v.block;
        return out + wrapped("the block holds " + std::to_string(b.block.bytes.size()) + " bytes, and its first, " +
                                 hex(b.block.bytes[0], 2) + ", is the number of bytes after it: the count that an I2C "
                                 "block read (i2cget's i mode) or a copy by hand keeps in front, or the block's own "
                                 "first byte. Taken as the block, FSBPROBE would print " + said(v.outcome.answer) +
                                 "; without the count, " + said(v.outcome.without_count) +
                                 ". Which one cannot be told: read the block in SMBus block mode.",
                             "  ");
    }
    out += wrapped("Without the clock generator's block it cannot be told. " + decode_rule_text(v.rule), "  ");
    if (v.direct)
        out += wrapped("i2cget's and i2cdump's block modes cannot report the block on this controller: its kernel "
                       "driver reports no count.",
                       "  ");
    // Each command on a line of its own, as it runs, under where it serves.
    out += "  Read the block with one of these:\n";
    for (const auto &[command, when] : v.commands)
        out += wrapped(when + ":", "    ") + "      " + command + "\n";
    // BUS stands in the commands where no adapter number is known, and this line tells how to find
    // it.
    if (v.bus == "BUS")
        out += "  BUS: the SMBus adapter's number, from i2cdetect -l.\n";
    return out;
}

// The evidence weighed, what each piece is, how to get what is wanting,
// and the verdict in words on the last line.
std::string verdict(const Verdict &v)
{
    // named.at throws for a name that is missing from this map, so a new kind of evidence needs an
    // entry here.
    static const std::map<std::string, std::string> named = {
        {"pci", "PCI configuration space"}, {"ports", "port list"}, {"block", "block"}};
    std::string out = "\nEvidence:\n";
    for (const auto &p : v.evidence) {
        out += wrapped(named.at(p.name) + ": " + (p.wanting ? "WANTING: " : "") + p.found, "  ");
        if (!p.wanting)
            continue;
        // Each command on a line of its own, as it runs: never wrapped.
        out += wrapped("get it" + (p.how.empty() ? std::string() : ", " + p.how) + ":", "    ");
        // min turns the npos of a last line without a newline into the end of the text. Two
        // commands with a newline between them give two lines; an empty text gives none.
        for (size_t at = 0; at < p.get.size();) {
            const size_t nl = std::min(p.get.find('\n', at), p.get.size());
            out += "      " + p.get.substr(at, nl - at) + "\n";
            at = nl + 1;
        }
    }
    // The status numbers here are plain text and have to agree with those in HELP. SAFE covers two
    // of them, 0 when the probe drives the controller and 3 when it does not.
    switch (v.word) {
    case Verdict::SAFE:
        return out + (v.drives ? "\nVerdict: safe: it drives an SMBus controller's ports alone (status 0)\n"
                               : "\nVerdict: safe: it touches no controller port (status 3)\n");
    case Verdict::UNSAFE: return out + "\nVerdict: unsafe: do not run the probe on this board (status 1)\n";
    case Verdict::UNTOLD: break;
    }
    return out + "\nVerdict: cannot tell: get what is WANTING above (status 4)\n";
}

} // namespace

std::string report(const Verdict &v)
{
    std::string out = "What FSBPROBE.COM would do on this board (" + v.source + "):\n\n";
    // Names the first DOMAINS_NAMED_MAX domains, and the line after the loop gives the count of
    // the rest, so a dump with many domains does not bury the report.
    for (size_t i = 0; i < v.other_domains.size() && i < DOMAINS_NAMED_MAX; i++)
        out += "PCI domain " + v.other_domains[i] +
               " ignored: the probe reaches only domain 0000, through ports 0CF8 and 0CFC.\n";
    if (v.other_domains.size() > DOMAINS_NAMED_MAX)
        out += "... and " + std::to_string(v.other_domains.size() - DOMAINS_NAMED_MAX) +
               " more PCI domains, ignored as well.\n";
    if (!v.other_domains.empty())
        out += "\n";
    out += discovery(v);
    out += "\nBase: " + hex(v.base, 4);
    // refused_for completes the sentence, so it has to read on after "would not use it: " and end
    // without a full stop.
    if (!v.drives)
        out += ". The probe would not use it: " + v.refused_for + ".\nIt would touch no controller port and report \"" +
               v.outcome.answer.line + "\", exit status " + std::to_string(v.outcome.answer.status) + ", " +
               v.outcome.answer.mbclk + ".\n";
    else
        out += ": the probe would drive the SMBus host controller's registers at " + ports(v.base, v.base + 7u) + ".\n";
    out += port_rows(v);
    out += other_owners(v);
    out += owners(v);
    out += outcome(v);
    out += verdict(v);
    return out;
}

} // namespace check
