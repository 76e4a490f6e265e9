#include "check/check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "check/dumps.h"
#include "hw/smbus.h"
#include "platform/sim/host.h"
#include "platform/sim/machine.h"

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

std::string read_text(const std::string &path, std::istream &in)
{
    if (path == "-")
        return {std::istreambuf_iterator<char>(in), {}};
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw InputError{path + ": cannot read it: " + std::strerror(errno)};
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Board {
    std::vector<PciFunction> functions;
    std::string source;    // where they came from, for messages
    bool from_sysfs = false;
    std::vector<std::string> other_domains; // in the dump, out of the probe's reach
};

// Without a dump, the running Linux's own configuration space, for the
// devices the probe can look at.
Board from_sysfs()
{
    const fs::path root = "/sys/bus/pci/devices";
    if (!fs::exists(root))
        throw InputError{"no --lspci FILE given, and there is no " + root.string() +
                         " to read here: pass the board's 'sudo lspci -xxx' output"};
    Board b{{}, root.string(), true, {}};
    for (uint8_t dev : {3, 7, 17, 6, 8}) {
        char name[32];
        snprintf(name, sizeof name, "0000:00:%02x.0", dev);
        fs::path p = root / name / "config";
        if (!fs::exists(p))
            continue;
        std::ifstream f(p, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        if (!f.good() && !f.eof())
            throw InputError{p.string() + ": cannot read it"};
        b.functions.push_back({dev, 0, bytes, ""});
    }
    return b;
}

// The simulated PC laid out as the board: its bus-0 functions as dumped,
// a root command interpreter that started the probe, and, when `base` is
// given, a controller there that answers with `block` as a working one does.
sim::Machine lay_out(const Board &b, uint16_t base, const std::vector<uint8_t> &block)
{
    sim::Machine m;
    m.make_psp(ROOT_PSP, ROOT_PSP, ROOT_ENV);
    m.make_env(ROOT_ENV, 16, std::string(1, '\0'));
    m.make_psp(PROGRAM_PSP, ROOT_PSP, PROGRAM_ENV);
    m.make_env(PROGRAM_ENV, 8, std::string(1, '\0'));
    m.current_psp = PROGRAM_PSP;
    for (const auto &f : b.functions) {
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

// What the port list says of the controller's eight ports.
struct Owner {
    bool listed = false;  // a port list was there to ask
    bool smbus = false;   // the most specific entries are an SMBus controller's alone
    std::vector<std::string> lines;
    std::vector<std::string> deepest; // the owners of the most specific entries
};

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
    int deepest = -1;
    for (const auto &r : list)
        if (r.lo <= hi && r.hi >= lo)
            deepest = std::max(deepest, r.depth);
    static const std::regex smbus("smbus|smb", std::regex::icase);
    bool others = false, covered = false;
    for (const auto &r : list) {
        if (!(r.lo <= hi && r.hi >= lo))
            continue;
        o.lines.push_back(std::string(2 * size_t(r.depth), ' ') + ports(r.lo, r.hi) + " : " + r.name);
        if (r.depth != deepest)
            continue;
        o.deepest.push_back(r.name);
        if (std::regex_search(r.name, smbus) && r.lo <= lo && r.hi >= hi)
            covered = true;
        else
            others = true;
    }
    o.smbus = covered && !others;
    if (deepest < 0)
        o.lines.push_back("nothing in " + file + " lists " + ports(lo, hi));
    return o;
}

struct Options {
    std::string lspci, block, ioports;
    bool have_lspci = false, have_block = false, have_ioports = false;
    bool help = false, version = false;
};

const char USAGE[] = "usage: fsbcheck [--lspci FILE] [--block FILE] [--ioports FILE] [--help | --version]";

const char HELP[] =
    "What FSBPROBE.COM would do on a board, told from the board's Linux dumps: it\n"
    "runs the probe's own code over a simulated PC laid out from them.\n"
    "\n"
    "  --lspci FILE    the board's PCI configuration space, as 'sudo lspci -xxx'\n"
    "                  prints it (FILE - reads standard input); without it, this\n"
    "                  Linux's own /sys/bus/pci/devices (as root)\n"
    "  --block FILE    the clock generator's SMBus block, as i2cdump's block mode\n"
    "                  prints it, or its bytes in hex; without it the outcome is\n"
    "                  not told\n"
    "  --ioports FILE  the kernel's I/O port list; without it, /proc/ioports\n"
    "  -h, --help      this help\n"
    "  --version       fsbcheck's version, the release's\n"
    "\n"
    "On the board, under Linux:\n"
    "  sudo lspci -xxx > board.txt\n"
    "  sudo i2cdump -y BUS 0x69 s > block.txt    (BUS: the SMBus, from i2cdetect -l)\n"
    "\n"
    "Exit status: 0 the probe would drive what the port list calls an SMBus\n"
    "controller (or there is no list); 1 it would drive ports the list gives to\n"
    "something else: do not run it there; 2 the input could not be used; 3 it\n"
    "would touch no controller port and say \"Unknow\".\n";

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
        auto value = [&](std::string &v, bool &have) {
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
                throw InputError{a + ": expected a file name after it"};
            v = argv[++i];
            have = true;
        };
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--lspci")
            value(o.lspci, o.have_lspci);
        else if (a == "--block")
            value(o.block, o.have_block);
        else if (a == "--ioports")
            value(o.ioports, o.have_ioports);
        else
            throw InputError{std::string(USAGE) + " ('" + a + "' is none of them; fsbcheck --help tells more)"};
    }
    return o;
}

int check_board(const Options &o, std::istream &in, std::ostream &out)
{
    Board b;
    if (o.have_lspci) {
        LspciDump d = parse_lspci(read_text(o.lspci, in), o.lspci == "-" ? "standard input" : o.lspci);
        b = {d.functions, o.lspci, false, d.other_domains};
    } else
        b = from_sysfs();
    Block block;
    if (o.have_block)
        block = parse_block(read_text(o.block, in), o.block);
    std::vector<PortRange> list;
    std::string list_file = o.have_ioports ? o.ioports : "/proc/ioports";
    bool have_list = o.have_ioports || fs::exists(list_file);
    if (have_list)
        list = parse_ioports(read_text(list_file, in), list_file);

    // First the discovery alone, with no controller anywhere: which base
    // the probe takes, and whether it reads past what the dump holds.
    sim::Machine first = lay_out(b, 0, {});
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

    // Then the whole run, with a controller at that base answering with the
    // clock generator's block (none when the read failed; a neutral one,
    // for the ports alone, when there is no block).
    std::vector<uint8_t> answer = o.have_block ? block.bytes : std::vector<uint8_t>(17, 0);
    sim::Machine run = lay_out(b, base, answer);
    sim::run_program(run);
    const std::vector<ConfigRead> reads = config_reads(run);

    out << "What FSBPROBE.COM would do on this board (" << b.source << "):\n\n";
    for (const auto &d : b.other_domains)
        out << "PCI domain " << d << " ignored: the probe reaches only domain 0000, through ports 0CF8 and 0CFC.\n";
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
    const uint8_t why = smb_base_refusal(base);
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
                for (size_t i = 0; i < owner.deepest.size(); i++)
                    whose += (i ? " and to " : "") + owner.deepest[i];
                out << "  WARNING: the kernel does not list " << ports(base, base + 7u) << " as an SMBus controller's"
                    << (owner.deepest.empty()  ? ": it lists no owner of them at all"
                        : owner.deepest.size() > 1 ? " alone: it gives them to " + whose
                                                   : ": it gives them to " + whose)
                    << ".\n  The probe would write to these ports all the same: do not run it on this board.\n";
                status = DRIVES_OTHER;
            }
        }
    }

    out << "\nOutcome:\n";
    if (!used) {
        out << "  \"CPU FSB = Unknow !\", exit status 0, MBCLK=Unknow, whatever the clock generator holds\n";
    } else if (o.have_block) {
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
        if (block.failed)
            out << "  the block file says i2cdump's read failed: the probe would get no block either\n";
        else
            out << "  the block holds " << block.bytes.size() << " bytes\n";
        if (!block.doubt.empty())
            out << "  note: " << block.doubt << "\n";
        out << "  FSBPROBE would print \"" << line << "\", end with exit status " << run.exit_status << " and set "
            << mbclk << "\n";
    } else {
        out << "  without the clock generator's block (--block) it cannot be told. The probe reads the block\n"
               "  from SMBus address 0x69 and decodes byte 6: a low nibble of 0 gives \"CPU FSB = 100MHz\",\n"
               "  status 1, MBCLK=100MHz; 1 gives \"CPU FSB = 133MHz\", status 2, MBCLK=133MHz; any other, or a\n"
               "  block of fewer than 7 bytes, gives \"CPU FSB = Unknow !\", status 0, MBCLK=Unknow.\n"
               "  Read the block on Linux with: sudo i2cdump -y BUS 0x69 s (BUS from i2cdetect -l)\n";
    }
    return status;
}

} // namespace

int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err)
{
    try {
        Options o = parse_args(argc, argv);
        if (o.help) {
            out << USAGE << "\n" << HELP;
            return 0;
        }
        if (o.version) {
            out << "fsbcheck " FSBPROBE_VERSION "\n";
            return 0;
        }
        std::ostringstream report; // nothing is printed as a result unless all of it can be
        int status = check_board(o, in, report);
        out << report.str();
        return status;
    } catch (const InputError &e) {
        err << "fsbcheck: " << e.message << "\n";
        return BAD_INPUT;
    }
}

} // namespace check
