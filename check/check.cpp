#include "check/check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "check/dumps.h"
#include "check/live.h"
#include "hw/smbus.h"
#include "platform/sim/host.h"
#include "platform/sim/machine.h"
#include "version.h"

namespace check {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t ROOT_PSP = 0x0800, ROOT_ENV = 0x0900, PROGRAM_PSP = 0x1000, PROGRAM_ENV = 0x0F00;
constexpr uint16_t DELAY_PORT = sim::Machine::DELAY_PORT;
const char *FULL_DUMP = "save the whole configuration space as root: sudo lspci -xxx > board.txt";

std::string hex(unsigned v, int digits)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string ports(unsigned lo, unsigned hi)
{
    char buf[16];
    if (lo == hi)
        snprintf(buf, sizeof buf, "%04X", lo);
    else
        snprintf(buf, sizeof buf, "%04X-%04X", lo, hi);
    return buf;
}

std::string bdf(uint8_t dev)
{
    char buf[16];
    snprintf(buf, sizeof buf, "00:%02x.0", dev);
    return buf;
}

// A dump's text, read with a bound: a device node or a stray path gives
// no endless stream.
std::string read_text(const std::string &path, std::istream &in)
{
    std::string text;
    auto read = [&](std::istream &from) {
        char buf[65536];
        while (from.read(buf, sizeof buf) || from.gcount() > 0) {
            text.append(buf, size_t(from.gcount()));
            if (text.size() > DUMP_BYTES_MAX)
                throw InputError{(path == "-" ? std::string("standard input") : path) +
                                 ": over 16 MB; no dump fsbcheck reads is nearly as long"};
        }
    };
    if (path == "-") {
        read(in);
        return text;
    }
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw InputError{path + ": a folder, not a file"};
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw InputError{path + ": cannot read it: " + std::strerror(errno)};
    read(f);
    return text;
}

struct Board {
    std::vector<PciFunction> functions;
    std::string source; // where they came from, for messages
    bool from_sysfs = false;
    std::vector<std::string> other_domains; // in the dump, out of the probe's reach
};

// Without a dump, the running Linux's own configuration space, for the
// devices the probe can look at.
Board from_sysfs(const System &sys)
{
    const fs::path root = sys.root + "/sys/bus/pci/devices";
    std::error_code ec;
    if (!fs::exists(root, ec))
        throw InputError{"no --lspci FILE given, and there is no /sys/bus/pci/devices to read here: pass the "
                         "board's 'sudo lspci -xxx' output"};
    Board b{{}, "/sys/bus/pci/devices", true, {}};
    for (uint8_t dev : {3, 7, 17, 6, 8}) {
        char name[32];
        snprintf(name, sizeof name, "0000:00:%02x.0", dev);
        fs::path p = root / name / "config";
        if (!fs::exists(p, ec))
            continue;
        std::ifstream f(p, std::ios::binary);
        std::vector<uint8_t> bytes(4096);
        f.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
        if (f.bad())
            throw InputError{"/sys/bus/pci/devices/" + std::string(name) + "/config: cannot read it"};
        bytes.resize(size_t(f.gcount()));
        b.functions.push_back({dev, 0, bytes});
    }
    return b;
}

// The simulated PC laid out as the board: its bus-0 functions as dumped,
// a root command interpreter that started the probe, and, when `base` is
// given, a controller there that answers with `block` as a working one does.
sim::Machine lay_out(const std::vector<PciFunction> &functions, uint16_t base, const std::vector<uint8_t> &block)
{
    sim::Machine m;
    m.make_psp(ROOT_PSP, ROOT_PSP, ROOT_ENV);
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM_PSP, ROOT_PSP, PROGRAM_ENV);
    m.make_env(PROGRAM_ENV, 8, std::string(1, '\0'));
    m.current_psp = PROGRAM_PSP;
    for (const auto &f : functions) {
        m.pci.add(f.dev, f.fn);
        for (size_t i = 0; i < f.bytes.size() && i < 256; i++)
            m.pci.set8(f.dev, f.fn, uint8_t(i), f.bytes[i]);
        if (f.bytes.size() < 256)
            m.pci.limit_known(f.dev, f.fn, unsigned(f.bytes.size()));
    }
    if (base) {
        m.smbus.base = base;
        m.smbus.reactive_after = true;
        m.smbus.count = uint8_t(block.size());
        m.smbus.block = block;
    }
    return m;
}

// What a run left for its user: the line without its line end, the exit
// status and the MBCLK entry of the root environment.
struct Answer {
    std::string line;
    int status;
    std::string mbclk;
    bool operator==(const Answer &o) const = default;
};

Answer answer_of(const sim::Machine &run)
{
    std::string line = run.stdout_bytes;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::string env = run.peek_bytes(ROOT_ENV, 0, 256), mbclk = "(not set)";
    for (size_t at = 0; at < env.size() && env[at];) {
        std::string entry = env.c_str() + at;
        if (entry.rfind("MBCLK=", 0) == 0)
            mbclk = entry;
        at += entry.size() + 1;
    }
    return {line, run.exit_status, mbclk};
}

std::string said(const Answer &a)
{
    return "\"" + a.line + "\", status " + std::to_string(a.status) + ", " + a.mbclk;
}

// How the probe decodes a block, told by running it: on a board that
// drives a controller, a block of eight bytes for each low nibble of byte
// 6, and blocks that stop short of it (their byte 6, had it come, 00). The
// rule stays the probe's; this only reads it back.
struct DecodeRule {
    Answer by_nibble[16];
    size_t fewest = 0; // a block shorter than this decodes as `short_block`
    Answer short_block;
};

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

// The rule in words, for a board whose block is not known.
std::string decode_rule_text()
{
    const DecodeRule &r = decode_rule();
    std::string text = "The probe reads the block from SMBus address 0x69 and decodes byte 6: a low nibble of ";
    for (unsigned n = 0; n < 16;) {
        unsigned last = n;
        while (last + 1 < 16 && r.by_nibble[last + 1] == r.by_nibble[n])
            last++;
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

// A text wrapped to lines of at most 79 columns, each after `indent`.
std::string wrapped(const std::string &text, const std::string &indent)
{
    std::string out, line = indent;
    for (std::string_view w : words(text)) {
        if (line.size() > indent.size() && line.size() + 1 + w.size() > 79) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + std::string(w);
    }
    return out + line + "\n";
}

// One configuration read as the run made it: the address written to 0xCF8
// and the data port read right after.
struct ConfigRead {
    uint8_t dev, fn, reg, width;
    uint32_t value;
};

std::vector<ConfigRead> config_reads(const sim::Machine &m)
{
    std::vector<ConfigRead> out;
    uint32_t address = 0;
    for (const auto &e : m.trace) {
        if (e.kind == sim::Ev::Out && e.port == 0xCF8 && e.width == 32)
            address = e.value;
        else if (e.kind == sim::Ev::In && e.port >= 0xCFC && e.port <= 0xCFF)
            out.push_back({uint8_t(address >> 11 & 0x1F), uint8_t(address >> 8 & 7),
                           uint8_t((address & 0xFC) + (e.port - 0xCFC)), e.width, e.value});
    }
    return out;
}

void explain_discovery(const std::vector<ConfigRead> &reads, const Board &b, uint16_t base, std::ostream &out)
{
    out << "Discovery:\n";
    auto answers = [&](const ConfigRead &r) {
        for (const auto &f : b.functions)
            if (f.dev == r.dev && f.fn == r.fn)
                return true;
        return false;
    };
    for (size_t i = 0; i < reads.size(); i++) {
        const ConfigRead &r = reads[i];
        out << "  ";
        if (i == 0) {
            if (!answers(r))
                out << "device 3 (00:03.0) is not on the board: its ID reads as all ones\n";
            else
                out << "device 3 (00:03.0) has device ID " << hex(r.value >> 16, 4) << " (vendor "
                    << hex(r.value & 0xFFFF, 4) << ")\n";
            if (reads.size() > 1 && reads[1].dev == 3 && reads[1].reg == 0x80)
                out << "  that is the ID the probe knows: the base comes from device 3's register 0x80\n";
            else
                out << "  that is not 0x1563, so the probe asks device 7's register 0x72 which device holds the base\n";
            continue;
        }
        if (r.dev == 7 && r.reg == 0x72) {
            out << "device 7 (00:07.0) register 0x72 reads " << hex(r.value, 2)
                << (answers(r) ? "" : " (no device 7: all ones)") << "; its bits 3-2 name device "
                << unsigned(reads.size() > i + 1 ? reads[i + 1].dev : 0) << "\n";
            continue;
        }
        out << "register " << hex(r.reg, 2) << " of " << bdf(r.dev) << " reads " << hex(r.value, 4)
            << (answers(r) ? "" : " (no such device: all ones)") << ": the probe takes base " << hex(base, 4)
            << " from it\n";
    }
}

enum : size_t {
    NAME_SHOWN_MAX = 48, // of a port list's entry
    ENTRIES_SHOWN_MAX = 12,
    OWNERS_NAMED_MAX = 4,
    DOMAINS_NAMED_MAX = 8,
};

std::string shown_name(const std::string &name)
{
    std::string q = quote(name);
    return q.substr(1, q.size() - 2); // the kernel's names stand unquoted
}

// What the port list says of the controller's eight ports.
struct Owner {
    bool listed = false;  // a port list was there to ask
    bool smbus = false;   // the most specific entries are an SMBus controller's alone
    std::vector<std::string> lines;
    std::vector<std::string> deepest; // the owners of the most specific entries
};

bool names_smbus(const std::string &name)
{
    std::string lower;
    for (char c : name)
        lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower.find("smb") != std::string::npos;
}

Owner ask_port_list(const std::vector<PortRange> &list, const std::string &file, uint16_t base)
{
    Owner o;
    bool any = false;
    for (const auto &r : list)
        any |= r.lo || r.hi;
    if (!any) {
        o.lines.push_back("the port list " + file + " shows no addresses (it does to root only): not asked");
        return o;
    }
    o.listed = true;
    const unsigned lo = base, hi = base + 7u;
    // A bus's window ("PCI Bus 0000:00") holds ports for the devices
    // behind it; it owns none of them.
    auto window = [](const PortRange &r) { return r.name.rfind("PCI Bus ", 0) == 0; };
    int deepest = -1;
    for (const auto &r : list)
        if (r.lo <= hi && r.hi >= lo && !window(r))
            deepest = std::max(deepest, r.depth);
    bool others = false, covered = false;
    size_t entries = 0;
    for (const auto &r : list) {
        if (!(r.lo <= hi && r.hi >= lo))
            continue;
        if (entries++ < ENTRIES_SHOWN_MAX)
            o.lines.push_back(std::string(2 * size_t(r.depth), ' ') + ports(r.lo, r.hi) + " : " + shown_name(r.name));
        if (r.depth != deepest || window(r))
            continue;
        o.deepest.push_back(shown_name(r.name));
        if (names_smbus(r.name) && r.lo <= lo && r.hi >= hi)
            covered = true;
        else
            others = true;
    }
    if (entries > ENTRIES_SHOWN_MAX)
        o.lines.push_back("... and " + std::to_string(entries - ENTRIES_SHOWN_MAX) + " more entries over them");
    o.smbus = covered && !others;
    if (deepest < 0)
        o.lines.push_back(entries ? "no device or driver in " + file + " claims " + ports(lo, hi) +
                                        ", only a bus's window"
                                  : "nothing in " + file + " lists " + ports(lo, hi));
    return o;
}

struct Options {
    std::string lspci, block, ioports;
    bool have_lspci = false, have_block = false, have_ioports = false;
    bool read_block = false;
    int bus = -1;
    bool help = false, version = false;
};

const char USAGE[] = "usage: fsbcheck [--lspci FILE] [--block FILE | --read-block] [--bus N] [--ioports FILE] "
                     "[--help | --version]";

const char HELP[] =
    "What FSBPROBE.COM would do on a board, told from the board's Linux dumps or\n"
    "read on the board itself: it runs the probe's own code over a simulated PC\n"
    "laid out from them.\n"
    "\n"
    "  --lspci FILE    the board's PCI configuration space, as 'sudo lspci -xxx'\n"
    "                  prints it (FILE - reads standard input); without it, this\n"
    "                  Linux's own /sys/bus/pci/devices (as root)\n"
    "  --read-block    read the clock generator's block on this board, through\n"
    "                  the kernel's SMBus driver, as the probe would: one SMBus\n"
    "                  block read from 0x69, and only where the probe would\n"
    "                  drive a controller (as root; needs the i2c-dev module)\n"
    "  --bus N         the SMBus adapter i2c-N to read on; without it, the one\n"
    "                  the kernel binds to the controller's PCI function (needed\n"
    "                  with --lspci: the dump may come from another machine)\n"
    "  --block FILE    the block as i2cget or i2cdump printed it, or its bytes\n"
    "                  in hex; without it or --read-block the outcome is not told\n"
    "  --ioports FILE  the kernel's I/O port list; without it, /proc/ioports\n"
    "  -h, --help      this help\n"
    "  --version       fsbcheck's version, the release's\n"
    "\n"
    "On the board, under Linux:\n"
    "  sudo ./fsbcheck --read-block\n"
    "or, for a board you cannot run it on yourself, its owner saves:\n"
    "  sudo lspci -xxx > board.txt\n"
    "  sudo i2cget -y BUS 0x69 0x00 s > block.txt 2>&1    (i2c-tools 4.3 and later)\n"
    "  sudo i2cdump -y BUS 0x69 s > block.txt 2>&1        (before 4.4)\n"
    "  cat /proc/ioports > ioports.txt                   (BUS: from i2cdetect -l)\n"
    "\n"
    "Exit status: 0 the probe would drive what the port list calls an SMBus\n"
    "controller (or there is no list); 1 it would drive ports the list gives to\n"
    "something else or to nobody: do not run it there; 2 the input could not be\n"
    "used; 3 it would touch no controller port and say \"Unknow\".\n";

// Why the probe refuses a base, in the probe's own terms (smb_base_refusal).
const char *refusal_sentence(uint8_t why)
{
    switch (why) {
    case BASE_ZERO: return "it is zero: no base at all";
    case BASE_ALL_ONES: return "it is what a base register that reads all ones gives: nothing answers there";
    case BASE_TOO_HIGH: return "its eight registers would run past port FFFF and wrap to the lowest ports";
    case BASE_OVER_PCI: return "its eight registers would lie over the PCI configuration ports 0CF8-0CFF";
    case BASE_OVER_DELAY: return "its eight registers would lie over the delay port 00EB, which the probe writes";
    }
    return "";
}

Options parse_args(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // A value that is itself an option ("--lspci --block x") is a
        // missing value, not a file named "--block".
        auto value = [&](const char *what) {
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
                throw InputError{a + ": expected " + what + " after it"};
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--lspci")
            o.lspci = value("a file name"), o.have_lspci = true;
        else if (a == "--block")
            o.block = value("a file name"), o.have_block = true;
        else if (a == "--ioports")
            o.ioports = value("a file name"), o.have_ioports = true;
        else if (a == "--read-block")
            o.read_block = true;
        else if (a == "--bus") {
            std::string n = value("the adapter's number N of i2c-N");
            if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos)
                throw InputError{"--bus " + quote(n) + ": expected the adapter's number N of i2c-N, as "
                                 "i2cdetect -l lists them"};
            o.bus = std::stoi(n);
        } else
            throw InputError{std::string(USAGE) + " ('" + shown_name(a) + "' is none of them; fsbcheck --help tells more)"};
    }
    if (o.read_block && o.have_block)
        throw InputError{"--block FILE and --read-block: give the block one way, not both"};
    if (o.read_block && o.have_lspci && o.bus < 0)
        throw InputError{"--read-block with --lspci FILE needs --bus N: the dump may come from another machine, so "
                         "name this one's SMBus adapter (i2cdetect -l lists them)"};
    return o;
}

// The adapter to read the block on: --bus N, or the one the kernel binds to
// the function whose register gave the base. Throws when there is none to
// read on, or more than one to choose from.
unsigned adapter_for(const Options &o, const System &sys, const ConfigRead &base_reg)
{
    if (o.bus >= 0)
        return unsigned(o.bus);
    char where[16];
    snprintf(where, sizeof where, "00:%02x.%u", base_reg.dev, base_reg.fn);
    std::vector<unsigned> found = adapters_on(sys, base_reg.dev, base_reg.fn);
    if (found.empty())
        throw InputError{std::string("no SMBus adapter of the kernel sits on ") + where +
                         ", the function whose register gives the base (its driver not loaded?); name the adapter "
                         "with --bus N (i2cdetect -l lists them), or give a block file: --block FILE"};
    if (found.size() > 1) {
        std::string list;
        for (unsigned n : found)
            list += (list.empty() ? "" : ", ") + std::string("i2c-") + std::to_string(n);
        throw InputError{std::string(where) + " carries " + std::to_string(found.size()) + " adapters (" + list +
                         "); name the one to read on with --bus N"};
    }
    return found[0];
}

int check_board(const Options &o, const System &sys, std::istream &in, std::ostream &out)
{
    Board b;
    if (o.have_lspci) {
        LspciDump d = parse_lspci(read_text(o.lspci, in), o.lspci == "-" ? "standard input" : o.lspci);
        b = {d.functions, o.lspci, false, d.other_domains};
    } else
        b = from_sysfs(sys);
    Block block;
    if (o.have_block)
        block = parse_block(read_text(o.block, in), o.block);
    std::vector<PortRange> list;
    std::error_code ec;
    const std::string list_file = o.have_ioports ? o.ioports : "/proc/ioports";
    const bool have_list = o.have_ioports || fs::exists(sys.root + list_file, ec);
    if (have_list)
        list = parse_ioports(read_text(o.have_ioports ? list_file : sys.root + list_file, in), list_file);

    // First the discovery alone, with no controller anywhere: which base
    // the probe takes, and whether it reads past what the dump holds.
    sim::Machine first = lay_out(b.functions, 0, {});
    sim::run_program(first);
    if (!first.pci.unknown_reads.empty()) {
        uint16_t r = first.pci.unknown_reads.front();
        size_t held = 0;
        for (const auto &f : b.functions)
            if (f.dev == r >> 11 && f.fn == (r >> 8 & 7))
                held = f.bytes.size();
        throw InputError{b.source + ": the dump of " + bdf(uint8_t(r >> 11)) + " holds only " + std::to_string(held) +
                         " bytes, but the probe reads its register " + hex(r & 0xFF, 2) + "; " +
                         (b.from_sysfs ? "run fsbcheck as root, or " : "") + FULL_DUMP};
    }
    const uint16_t base = sim::program_view().word_data;
    const uint8_t why = smb_base_refusal(base);
    const ConfigRead base_reg = config_reads(first).back();

    // The block read on the board itself, only where the probe would drive
    // a controller.
    std::string read_on; // "i2c-N (name)", when read here
    LiveBlock live;
    if (o.read_block && why == BASE_OK) {
        const unsigned bus = adapter_for(o, sys, base_reg);
        const std::string name = adapter_name(sys, bus);
        read_on = "i2c-" + std::to_string(bus) + (name.empty() ? "" : " (" + shown_name(name) + ")");
        live = read_clock_block(sys, bus);
        block.failed = live.failed;
        block.bytes = live.bytes;
    }
    const bool have_block = o.have_block || !read_on.empty();

    // Then the whole run, with a controller at that base answering with the
    // clock generator's block (none when the read failed; a neutral one,
    // for the ports alone, when there is no block).
    std::vector<uint8_t> answer = have_block ? block.bytes : std::vector<uint8_t>(17, 0);
    sim::Machine run = lay_out(b.functions, base, answer);
    sim::run_program(run);
    const std::vector<ConfigRead> reads = config_reads(run);

    out << "What FSBPROBE.COM would do on this board (" << b.source << "):\n\n";
    for (size_t i = 0; i < b.other_domains.size() && i < DOMAINS_NAMED_MAX; i++)
        out << "PCI domain " << b.other_domains[i]
            << " ignored: the probe reaches only domain 0000, through ports 0CF8 and 0CFC.\n";
    if (b.other_domains.size() > DOMAINS_NAMED_MAX)
        out << "... and " << b.other_domains.size() - DOMAINS_NAMED_MAX << " more PCI domains, ignored as well.\n";
    if (!b.other_domains.empty())
        out << "\n";
    explain_discovery(reads, b, base, out);

    std::set<unsigned> pci, controller;
    bool delay = false;
    for (const auto &e : run.trace) {
        if (e.kind != sim::Ev::In && e.kind != sim::Ev::Out)
            continue;
        if (sim::Pci::claims(e.port))
            pci.insert(e.port);
        else if (e.port == DELAY_PORT)
            delay = true;
        else
            controller.insert(e.port);
    }
    const bool used = !controller.empty();
    if (used != (why == BASE_OK))
        throw InputError{"the probe's run and its rule for a base disagree on " + hex(base, 4)};
    out << "\nBase: " << hex(base, 4);
    if (!used) {
        out << ". The probe would not use it: " << refusal_sentence(why)
            << ".\nIt would touch no controller port and report \"CPU FSB = Unknow !\", exit status 0, "
               "MBCLK=Unknow.\n";
    } else {
        out << ": the probe would drive the SMBus host controller's registers at " << ports(base, base + 7u) << ".\n";
    }

    out << "\nPorts it would read or write:\n";
    auto row = [&](unsigned lo, unsigned hi, const std::string &what) {
        std::string p = ports(lo, hi);
        out << "  " << p << std::string(11 - p.size(), ' ') << what << "\n";
    };
    row(0xCF8, 0xCF8, "PCI configuration address (32-bit writes)");
    row(*pci.upper_bound(0xCF8), *pci.rbegin(), "PCI configuration data (reads)");
    if (used) {
        std::string these;
        for (unsigned p : controller)
            these += " " + ports(p, p);
        row(base, base + 7u, "the SMBus controller's registers (these:" + these + ")");
    }
    if (delay)
        row(DELAY_PORT, DELAY_PORT, "the delay port (writes only)");

    int status = used ? DRIVES_SMBUS : TOUCHES_NOTHING;
    if (used) {
        out << "\nWho owns " << ports(base, base + 7u) << ":\n";
        if (!have_list) {
            out << "  no port list (no /proc/ioports here, and no --ioports FILE)\n";
        } else {
            Owner owner = ask_port_list(list, list_file, base);
            for (const auto &l : owner.lines)
                out << "  " << l << "\n";
            if (owner.listed && owner.smbus) {
                out << "  the kernel lists these ports as an SMBus controller's\n";
            } else if (owner.listed) {
                std::string whose;
                for (size_t i = 0; i < owner.deepest.size() && i < OWNERS_NAMED_MAX; i++)
                    whose += (i ? " and to " : "") + owner.deepest[i];
                if (owner.deepest.size() > OWNERS_NAMED_MAX)
                    whose += " and to " + std::to_string(owner.deepest.size() - OWNERS_NAMED_MAX) + " more";
                out << wrapped("WARNING: the kernel does not list " + ports(base, base + 7u) +
                                   " as an SMBus controller's" +
                                   (owner.deepest.empty()     ? ": it lists no owner of them at all"
                                    : owner.deepest.size() > 1 ? " alone: it gives them to " + whose
                                                               : ": it gives them to " + whose) +
                                   ".",
                               "  ")
                    << "  The probe would write to these ports all the same: do not run it on this board.\n";
                status = DRIVES_OTHER;
            }
        }
    }

    out << "\nOutcome:\n";
    if (!used) {
        out << "  \"CPU FSB = Unknow !\", exit status 0, MBCLK=Unknow, whatever the clock generator holds\n";
        if (o.read_block)
            out << "  --read-block: nothing read, since the probe would touch no controller port here\n";
    } else if (have_block) {
        const Answer a = answer_of(run);
        if (!read_on.empty() && block.failed)
            out << "  the block read at 0x69 on " << read_on << " failed (" << live.why
                << "): nothing answers there, and the probe would get no block either\n";
        else if (!read_on.empty())
            out << "  the block read at 0x69 on " << read_on << " holds " << block.bytes.size() << " bytes\n";
        else if (block.failed)
            out << "  the block file says the read failed: the probe would get no block either\n";
        else
            out << "  the block holds " << block.bytes.size() << " bytes\n";
        if (!block.doubt.empty())
            out << wrapped("note: " + block.doubt, "  ");
        out << "  FSBPROBE would print \"" << a.line << "\", end with exit status " << a.status << " and set "
            << a.mbclk << "\n";
    } else {
        // On the board itself, the commands name its adapter when the
        // kernel shows which one it is.
        std::string bus = o.bus >= 0 ? std::to_string(o.bus) : "BUS";
        if (o.bus < 0 && !o.have_lspci) {
            std::vector<unsigned> found = adapters_on(sys, base_reg.dev, base_reg.fn);
            if (found.size() == 1)
                bus = std::to_string(found[0]);
        }
        out << wrapped("Without the clock generator's block it cannot be told. " + decode_rule_text(), "  ");
        out << "  Read the block with one of these:\n";
        for (const auto &[command, when] : block_command_list(bus))
            out << "    " << command << std::string(command.size() < 48 ? 48 - command.size() : 1, ' ') << "(" << when
                << ")\n";
        if (bus == "BUS")
            out << "  BUS: the SMBus adapter's number, from i2cdetect -l.\n";
    }
    return status;
}

} // namespace

int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err, const System &sys)
{
    try {
        Options o = parse_args(argc, argv);
        if (o.help) {
            // The usage line as --help shows it, at most 79 columns.
            std::string usage = USAGE;
            size_t cut = usage.find(" [--ioports FILE]");
            out << usage.substr(0, cut) << "\n" << std::string(15, ' ') << usage.substr(cut) << "\n" << HELP;
            return 0;
        }
        if (o.version) {
            out << "fsbcheck " FSBPROBE_VERSION "\n";
            return 0;
        }
        std::ostringstream report; // nothing is printed as a result unless all of it can be
        int status = check_board(o, sys, in, report);
        out << report.str();
        return status;
    } catch (const InputError &e) {
        err << "fsbcheck: " << e.message << "\n";
        return BAD_INPUT;
    }
}

int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err)
{
    return fsbcheck(argc, argv, in, out, err, this_machine());
}

} // namespace check
