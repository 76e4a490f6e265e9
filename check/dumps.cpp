/*
 * Turns the text of lspci's hex dump and of the kernel's port list into PciFunction and PortRange
 * records, and refuses through bad() a line that has no expected shape. Both parsers split the
 * text with Printed and let terminal_copy pick the span that is the dump, so their loops run from
 * copy.from to copy.to and i + 1 is the line told in a message. parse_lspci keeps one function
 * open at a time: a device line opens it, hex rows extend it, and a blank line, the next device
 * line or the end closes it and checks its length. The small lookups work on the finished records.
 */
#include "check/dumps.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

namespace check {

namespace {

// "BB:DD.F" or "DOMAIN:BB:DD.F", then the end or blanks and lspci's title.
struct DeviceLine {
    // A line without a domain counts as domain 0. The view otherwise points into the line parsed,
    // so it must not outlive that text.
    std::string_view domain = "0000";
    unsigned bus = 0, dev = 0, fn = 0;
};
// Reads the first word from the right: slot, then bus, then a domain if there are three parts.
// "0000:00:1f.3" gives bus 0, device 0x1f, function 3. Two hex digits let a device number up to ff
// through, which parse_lspci refuses itself. On false, `d` may be partly filled.
bool device_line(std::string_view l, DeviceLine &d)
{
    size_t end = 0;
    while (end < l.size() && !blank(l[end]))
        end++;
    std::string_view t = l.substr(0, end);
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        size_t colon = t.find(':', at);
        parts.push_back(t.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
        if (colon == std::string_view::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    std::string_view slot = parts.back(); // "DD.F"
    unsigned long v;
    if (slot.size() != 4 || slot[2] != '.' || !hex_number(slot.substr(0, 2), 2, v) || slot[3] < '0' || slot[3] > '7')
        return false;
    d.dev = unsigned(v);
    d.fn = unsigned(slot[3] - '0');
    if (parts[parts.size() - 2].size() != 2 || !hex_number(parts[parts.size() - 2], 2, v))
        return false;
    d.bus = unsigned(v);
    if (parts.size() == 3) {
        // A domain of any width: machines with a volume-management
        // controller list one of five digits.
        if (!hex_number(parts[0], parts[0].size() ? parts[0].size() : 1, v))
            return false;
        d.domain = parts[0];
    }
    return true;
}

// "70: 00 01 ...": the offset, two or three hex digits, and the rest.
bool lspci_row(std::string_view l, unsigned &off, std::string_view &rest)
{
    // A line with no colon fails here too, npos being over 3.
    size_t colon = l.find(':');
    unsigned long v;
    if (colon < 2 || colon > 3 || !hex_number(l.substr(0, colon), 3, v))
        return false;
    off = unsigned(v);
    rest = l.substr(colon + 1);
    return true;
}

enum : size_t {
    DOMAIN_DIGITS_MAX = 8, // a 32-bit segment number
};

} // namespace

LspciDump parse_lspci(std::string_view text, const std::string &file)
{
    LspciDump dump;
    std::vector<PciFunction> &out = dump.functions;
    std::set<std::string_view> domains;
    std::set<unsigned> seen; // dev << 3 | fn, of bus 0
    PciFunction cur;
    using Order = std::tuple<unsigned long, unsigned, unsigned, unsigned>;
    Order previous{};
    std::string previous_name;
    bool in_device = false, on_bus0 = false;
    size_t device_at = 0, devices = 0;

    // Closes the open function; with none open it does nothing, so repeated blank lines do no
    // harm. A function off bus 0 is dropped without a length check. `line` is where a short dump
    // is reported, while a device without any rows is reported at its own line.
    auto finish = [&](size_t line) {
        if (!in_device)
            return;
        in_device = false;
        if (!on_bus0)
            return;
        size_t n = cur.bytes.size();
        char where[16];
        snprintf(where, sizeof where, "00:%02x.%u", cur.dev, cur.fn);
        if (n == 0)
            bad(file, device_at, std::string("device ") + where +
                                     " has no hex dump below it; expected the output of lspci -xxx");
        // Without root lspci shows 64 bytes of a function, 128 of a CardBus
        // bridge (header type 2).
        const bool cardbus = n == 128 && (cur.bytes[0x0E] & 0x7F) == 2;
        if (n != 64 && n != 256 && n != 4096 && !cardbus)
            bad(file, line, std::string("the dump of ") + where + " stops after " + std::to_string(n) +
                                " bytes; expected 64, 256 or 4096 (a truncated dump?)");
        out.push_back(cur);
    };

    const Printed printed(text, file);
    const std::vector<std::string_view> &lines = printed.lines;
    const Copy copy = terminal_copy(lines, file, "lspci");
    dump.notes = copy.notes;
    for (size_t i = copy.from; i < copy.to; i++) {
        const std::string_view l = lines[i];
        const size_t no = i + 1;
        if (l.empty()) {
            finish(no - 1);
            continue;
        }
        if (blank(l[0]))
            continue; // lspci -v's details
        DeviceLine d;
        // The line is neither empty nor led by a blank here, so there is a first word to take.
        const std::string_view first = words(l)[0];
        const size_t slash = first.find('/');
        // Tested ahead of the other shapes: "00:1c.0/02:00.0" is no device line, and its colon at
        // index 2 would have it reported as a faulty hex row.
        if (slash != std::string_view::npos && device_line(first.substr(0, slash), d))
            bad(file, no, "this is lspci -P's path to a device behind a bridge (" + quote(first) +
                              "); save the dump without -P: sudo lspci -xxx > board.txt");
        // Must come before the row test: lspci_row would take "00:07.0 ISA bridge" for the row at
        // offset 00.
        if (device_line(l, d)) {
            finish(no - 1);
            devices++;
            if (d.dev > 0x1F)
                bad(file, no, "device number " + quote(l.substr(l.find('.') - 2, 2)) + " is over 1f");
            if (d.domain.size() > DOMAIN_DIGITS_MAX)
                bad(file, no, "the PCI domain " + quote(d.domain) + " has more than 8 digits: no such domain");
            bool domain0 = d.domain.find_first_not_of('0') == std::string_view::npos;
            dump.host_bridge |= domain0 && d.bus == 0 && d.dev == 0 && d.fn == 0;
            dump.domain0 |= domain0;
            // Insertion succeeds once for each spelling, which keeps the names unique and in order
            // of appearance.
            if (!domain0 && domains.insert(d.domain).second)
                dump.other_domains.push_back(std::string(d.domain));
            // lspci lists in order of domain, bus, device and function: a
            // section out of that order was pasted in from another dump.
            unsigned long domain = 0;
            // The result can go unread: device_line has checked the digits and the test above
            // their number.
            hex_number(d.domain, DOMAIN_DIGITS_MAX, domain);
            const Order order{domain, d.bus, d.dev, d.fn};
            // Strictly less, so the same device twice in a row gets past this and, on bus 0, meets
            // the clearer message about a second dump below. `devices` already counts this line,
            // hence over 1 before there is a previous one.
            if (devices > 1 && order < previous)
                bad(file, no, "device " + quote(words(l)[0]) + " stands after " + quote(previous_name) +
                                  ", out of the order lspci lists in (domain, bus, device, function): it was pasted "
                                  "in from another dump; " + "save the whole one: sudo lspci -xxx > board.txt");
            previous = order;
            previous_name = std::string(words(l)[0]);
            cur = PciFunction{uint8_t(d.dev), uint8_t(d.fn), {}};
            in_device = true;
            on_bus0 = domain0 && d.bus == 0;
            // 00:1f.3 gives 0xFB; the highest place on bus 0 is 0xFF, so 0x100 sorts after them
            // all.
            dump.last = on_bus0 ? d.dev << 3 | d.fn : 0x100;
            device_at = no;
            if (on_bus0 && !seen.insert(d.dev << 3 | d.fn).second) {
                char where[16];
                snprintf(where, sizeof where, "00:%02x.%u", d.dev, d.fn);
                bad(file, no, std::string("a second dump of ") + where + "; expected each device once (two dumps "
                                                                        "run together?)");
            }
            continue;
        }
        unsigned off;
        std::string_view rest;
        if (lspci_row(l, off, rest)) {
            const std::string row(l.substr(0, l.find(':'))); // hex digits
            if (!in_device)
                bad(file, no, "a row of hex bytes before any device line; expected a line such as "
                              "'00:07.0 ISA bridge: ...'");
            // The bytes gathered so far are the offset the next row must have: after rows 00 and
            // 10 there are 32, so only 20 fits. This holds for functions off bus 0 too, though
            // finish drops them.
            if (off != cur.bytes.size()) {
                char want[16];
                snprintf(want, sizeof want, "%02zx", cur.bytes.size());
                bad(file, no, "row " + row + ": expected the row at offset " + want +
                                  " (the dump skips or repeats rows; its offsets are hex: 00, 10, 20 ...)");
            }
            std::vector<std::string_view> toks = words(rest);
            if (toks.size() != 16)
                bad(file, no, "row " + row + ": expected 16 bytes, found " + std::to_string(toks.size()) + " words");
            for (std::string_view t : toks) {
                unsigned v;
                if (t.size() != 2 || !hex_byte(t, v))
                    bad(file, no, "row " + row + ": expected 16 bytes of two hex digits each, found " + quote(t));
                cur.bytes.push_back(uint8_t(v));
            }
            continue;
        }
        bad(file, no, "expected a device line ('00:07.0 ...') or a row of the hex dump ('70: 00 01 ...'), found " +
                          quote(l));
    }
    // Read before finish, which clears in_device.
    dump.maybe_cut = in_device;
    finish(copy.to);
    // Counts devices of every bus and domain, so a dump with none on bus 0 is returned with an
    // empty function list.
    if (devices == 0)
        bad(file, 0, "no device lines; expected the output of 'sudo lspci -xxx'");
    return dump;
}

bool lspci_device_line(std::string_view l)
{
    // The space asks for something after the address: a bare "00:07.0" is not enough.
    DeviceLine d;
    return device_line(l, d) && l.find(' ') != std::string_view::npos;
}

// The pointer is into the caller's vector and lasts only while that is left unchanged.
const PciFunction *function_at(const std::vector<PciFunction> &functions, unsigned dev, unsigned fn)
{
    for (const auto &f : functions)
        if (f.dev == dev && f.fn == fn)
            return &f;
    return nullptr;
}

// One nonzero end is enough, so 0000-001f counts as an address. An empty list gives false.
bool has_addresses(const std::vector<PortRange> &ranges)
{
    for (const auto &r : ranges)
        if (r.lo || r.hi)
            return true;
    return false;
}

std::vector<PortRange> parse_ioports(std::string_view text, const std::string &file, std::vector<std::string> *notes,
                                     unsigned tab)
{
    std::vector<PortRange> out;
    const Printed printed(text, file, tab);
    const std::vector<std::string_view> &lines = printed.lines;
    const Copy copy = terminal_copy(lines, file, "/proc/ioports");
    if (notes)
        *notes = copy.notes;
    for (size_t i = copy.from; i < copy.to; i++) {
        std::string_view l = lines[i];
        if (l.empty())
            continue;
        // "  0cf8-0cff : PCI conf1": two blanks a level.
        size_t indent = l.find_first_not_of(" \t");
        // A line of blanks alone has no indent to cut at; it is kept whole and refused below.
        std::string_view range = indent == std::string_view::npos ? l : l.substr(indent);
        size_t dash = range.find('-'), sep = range.find(" : ");
        unsigned long lo, hi;
        // `dash > sep` is tested before the subtraction, which would wrap otherwise. Each address
        // needs 4 to 16 hex digits. In "  0cf8-0cff : PCI conf1" the indent is 2, dash 4 and sep
        // 9, so the second address is 9 - 4 - 1 = 4 digits long, the name starts at 12 and the
        // depth is 1.
        if (indent == std::string_view::npos || dash == std::string_view::npos || sep == std::string_view::npos ||
            dash > sep || dash < 4 || !hex_number(range.substr(0, dash), 16, lo) || sep - dash - 1 < 4 ||
            !hex_number(range.substr(dash + 1, sep - dash - 1), 16, hi))
            bad(file, i + 1, "expected a line such as '  0cf8-0cff : PCI conf1', found " + quote(l));
        const int depth = int(indent / 2);
        if (depth > PORT_DEPTH_MAX)
            bad(file, i + 1, "nested " + std::to_string(depth) + " levels deep; the kernel's port list nests a few");
        out.push_back({lo, hi, std::string(range.substr(sep + 3)), depth, i + 1});
    }
    return out;
}

} // namespace check
