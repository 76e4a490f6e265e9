#include "check/verdict.h"

#include <set>

#include "hw/smbus.h"
#include "platform/sim/host.h"

namespace check {

namespace {

constexpr uint16_t DELAY_PORT = sim::Machine::DELAY_PORT;

bool on_board(const Board &b, const ConfigRead &r)
{
    return function_at(b.functions, r.dev, r.fn) != nullptr;
}

// "SMBus" (or the drivers' "smb") as a word of an owner's name:
// "smbus_host", "nForce2 SMBus", "ali15x3-smb"; not "smbusy_watchdog".
bool names_smbus(const std::string &name)
{
    std::string word;
    for (size_t i = 0; i <= name.size(); i++) {
        const char c = i < name.size() ? name[i] : ' ';
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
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
    const size_t colon = n.find(':');
    if (colon == std::string::npos || colon < 4 || n.size() != colon + 8)
        return false;
    const std::string tail = n.substr(colon); // ":BB:DD.F"
    for (size_t i = 0; i < tail.size(); i++) {
        const char c = tail[i];
        const bool ok = i == 0 || i == 3 ? c == ':' : i == 6 ? c == '.' : hex_digit(c) >= 0;
        if (!ok)
            return false;
    }
    for (size_t i = 0; i < colon; i++)
        if (hex_digit(n[i]) < 0)
            return false;
    return tail[7] <= '7';
}

Verdict::Owners ask_port_list(const PortList &list, uint16_t base, const ConfigRead &base_register)
{
    using Owners = Verdict::Owners;
    Owners o;
    o.file = list.file;
    if (list.state == PortList::NONE) {
        o.state = Owners::NO_LIST;
        return o;
    }
    if (list.state == PortList::NOT_BOARDS || list.state == PortList::UNSURE) {
        o.state = list.state == PortList::UNSURE ? Owners::UNSURE : Owners::NOT_BOARDS;
        return o;
    }
    bool any = false;
    for (const auto &r : list.ranges)
        any |= r.lo || r.hi;
    if (!any) {
        o.state = Owners::HIDDEN;
        return o;
    }
    const unsigned lo = base, hi = base + 7u;
    auto over = [&](const PortRange &r) { return r.lo <= hi && r.hi >= lo; };
    // A bus's window ("PCI Bus 0000:00") holds ports for the devices
    // behind it; it owns none of them.
    auto window = [](const PortRange &r) { return r.name.rfind("PCI Bus ", 0) == 0; };
    int deepest = -1, function_depth = -1;
    std::string function;
    for (const auto &r : list.ranges) {
        if (!over(r) || window(r))
            continue;
        deepest = std::max(deepest, r.depth);
        if (pci_function_name(r.name) && r.depth > function_depth)
            function = r.name, function_depth = r.depth;
    }
    bool others = false, covered = false;
    for (const auto &r : list.ranges) {
        if (!over(r))
            continue;
        if (o.entries.size() < ENTRIES_SHOWN_MAX)
            o.entries.push_back({r.depth, unsigned(r.lo), unsigned(r.hi), shown_name(r.name)});
        else
            o.more_entries++;
        if (r.depth != deepest || window(r))
            continue;
        o.deepest.push_back(shown_name(r.name));
        if (names_smbus(r.name) && r.lo <= lo && r.hi >= hi)
            covered = true;
        else
            others = true;
    }
    o.window_only = deepest < 0 && !o.entries.empty();
    // The ports the base register names lie under that function, if under
    // any: under another one they are that device's.
    char own[32];
    snprintf(own, sizeof own, ":00:%02x.%u", base_register.dev, base_register.fn);
    if (!function.empty() && function.substr(function.find(':')) != own)
        o.other_function = shown_name(function);
    o.smbus_alone = covered && !others;
    o.state = o.smbus_alone && o.other_function.empty() ? Owners::SMBUS : Owners::OTHER;
    return o;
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

const char *refusal_sentence(uint8_t why)
{
    for (const auto &r : REFUSALS)
        if (r.why == why)
            return r.sentence;
    return "";
}

const char *refusal_name(uint8_t why)
{
    for (const auto &r : REFUSALS)
        if (r.why == why)
            return r.name;
    return nullptr;
}

Discovery discover(const Board &b)
{
    sim::Machine first = lay_out(b.functions, 0, {});
    sim::run_program(first);
    if (!first.pci.unknown_reads.empty()) {
        const uint16_t r = first.pci.unknown_reads.front();
        const PciFunction *f = function_at(b.functions, r >> 11, r >> 8 & 7);
        const size_t held = f ? f->bytes.size() : 0;
        bad(b.source, 0, "the dump of " + bdf(r >> 11) + " holds only " + std::to_string(held) +
                             " bytes, but the probe reads its register " + hex(r & 0xFF, 2) + "; " +
                             (b.from_sysfs ? "run fsbcheck as root, or " : "") +
                             "save the whole configuration space as root: sudo lspci -xxx > board.txt");
    }
    Discovery d;
    d.reads = config_reads(first);
    d.base = sim::program_view().word_data;
    d.refusal = smb_base_refusal(d.base);
    d.base_register = d.reads.back();
    return d;
}

const DecodeRule &decode_rule()
{
    static const DecodeRule rule = [] {
        std::vector<PciFunction> board(1, PciFunction{3, 0, std::vector<uint8_t>(256, 0)});
        board[0].bytes[2] = 0x63, board[0].bytes[3] = 0x15, board[0].bytes[0x81] = 0x05; // 1563, base 0500
        auto run = [&](std::vector<uint8_t> block) {
            sim::Machine m = lay_out(board, 0x0500, block);
            sim::run_program(m);
            return answer_of(m);
        };
        DecodeRule r;
        for (uint8_t n = 0; n < 16; n++)
            r.by_nibble[n] = run({0, 0, 0, 0, 0, 0, uint8_t(0xA0 | n), 0});
        const Answer zero = run({0, 0, 0, 0, 0, 0, 0, 0});
        while (r.fewest < 8 && run(std::vector<uint8_t>(r.fewest, 0)) != zero)
            r.fewest++;
        r.short_block = run({});
        return r;
    }();
    return rule;
}

Verdict judge(const Evidence &e, const Discovery &d, const std::vector<unsigned> &adapters, long bus, bool read_block)
{
    const Board &b = e.board;
    Verdict v;
    v.source = b.source;
    v.other_domains = b.other_domains;
    v.block = e.block;
    v.base = d.base;
    v.refusal = d.refusal;
    v.refused_for = refusal_sentence(d.refusal);

    // The whole run, with a controller at that base answering with the
    // clock generator's block (none when the read failed; a neutral one,
    // for the ports alone, when there is no block).
    const bool have_block = e.block.from != BlockEvidence::NONE;
    sim::Machine run = lay_out(b.functions, d.base, have_block ? e.block.block.bytes : std::vector<uint8_t>(17, 0));
    sim::run_program(run);
    for (const ConfigRead &r : config_reads(run))
        v.steps.push_back({r, on_board(b, r)});
    v.direct = v.steps.size() > 1 && v.steps[1].read.dev == 3 && v.steps[1].read.reg == 0x80;
    v.base_register = {d.base_register, on_board(b, d.base_register)};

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
    if (v.drives != (d.refusal == BASE_OK))
        refuse("the probe's run and its rule for a base disagree on " + hex(d.base, 4));
    v.ports.push_back({"pci-address", 0xCF8, 0xCF8, {}});
    v.ports.push_back({"pci-data", *pci.upper_bound(0xCF8), *pci.rbegin(), {}});
    if (v.drives)
        v.ports.push_back({"controller", d.base, d.base + 7u, {controller.begin(), controller.end()}});
    if (delay)
        v.ports.push_back({"delay", DELAY_PORT, DELAY_PORT, {}});

    if (v.drives)
        v.owners = ask_port_list(e.ports, d.base, d.base_register);
    v.nothing_read = read_block && !v.drives;
    v.outcome.told = !v.drives || have_block;
    if (v.outcome.told)
        v.outcome.answer = answer_of(run);
    if (v.drives && !have_block) {
        // On the board itself, the commands name its adapter when the
        // kernel shows which one it is.
        v.bus = bus >= 0 ? std::to_string(bus) : b.from_sysfs && adapters.size() == 1 ? std::to_string(adapters[0])
                                                                                        : "BUS";
        v.commands = block_command_list(v.bus);
        v.rule = decode_rule();
    }
    v.status = !v.drives ? TOUCHES_NOTHING : v.owners.state == Verdict::Owners::OTHER ? DRIVES_OTHER : DRIVES_SMBUS;
    return v;
}

} // namespace check
