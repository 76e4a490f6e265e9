#include "check/evidence.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "check/board.h"

namespace check {

namespace fs = std::filesystem;

namespace {

const char SYSFS[] = "/sys/bus/pci/devices";
const char WHOLE_DUMP[] = "save the whole one: sudo lspci -xxx > board.txt";
const char PORT_LIST[] = "sudo cat /proc/ioports > ioports.txt";
enum : unsigned {
    HOST_BRIDGE = 0x00,       // 00:00.0, which every PC's bus 0 carries: it tells one machine from another
    CONFIG_BYTES_READ = 256,  // all the probe's mechanism reaches; sysfs holds 4096 on PCIe
    DISCOVERY_ROUNDS_MAX = 8, // a round a function the probe reads: it reads three at most
};

// One function of this Linux's sysfs, as many bytes of it as the probe
// reaches, where sysfs has it. Read with one exact pread, not a buffered
// stream: a stream asks for a buffer's worth, and sysfs then reads all
// 4,096 bytes of a PCIe function, a configuration read for every dword
// (20 ms of a check's 30 in a VM).
void function_from_sysfs(const std::string &root, unsigned at, Board &b)
{
    const std::string name = function_name(at >> 3, at & 7);
    const fs::path p = fs::path(root) / name / "config";
    std::error_code ec;
    if (!fs::exists(p, ec))
        return;
    std::vector<uint8_t> bytes(CONFIG_BYTES_READ);
    size_t got = 0;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            got = n < 0 ? SIZE_MAX : got;
            break;
        }
        got += size_t(n);
    }
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 || got == SIZE_MAX)
        bad(std::string(SYSFS) + "/" + name + "/config", 0, "cannot read it");
    bytes.resize(got);
    b.functions.push_back({uint8_t(at >> 3), uint8_t(at & 7), bytes});
}

// This Linux's own configuration space: the host bridge, and the functions
// the probe's discovery reads, found by running it over what sysfs has
// given so far, one function more a round, until it reads none more.
Board from_sysfs(const System &sys)
{
    const std::string root = sys.root + SYSFS;
    std::error_code ec;
    if (!fs::exists(root, ec))
        refuse("no --lspci FILE given, and there is no /sys/bus/pci/devices to read here: pass the board's "
               "'sudo lspci -xxx' output");
    Board b;
    b.source = SYSFS;
    b.from_sysfs = b.here = true;
    std::vector<unsigned> asked = {HOST_BRIDGE};
    function_from_sysfs(root, HOST_BRIDGE, b);
    // Up to the first function not yet read, the run reads as it would on
    // the whole board; past it, it went on from all ones and may read
    // functions the board's own run never does.
    for (unsigned round = 0; round < DISCOVERY_ROUNDS_MAX; round++) {
        const std::vector<unsigned> reads = functions_read(b.functions);
        const auto next = std::find_if(reads.begin(), reads.end(), [&](unsigned at) {
            return std::find(asked.begin(), asked.end(), at) == asked.end();
        });
        if (next == reads.end())
            break;
        asked.push_back(*next);
        function_from_sysfs(root, *next, b);
    }
    return b;
}

Board from_dump(const std::string &path, std::istream &in)
{
    const std::string file = shown_file(path);
    LspciDump d = parse_lspci(read_text(path, in), file);
    if (!d.domain0 && !d.other_domains.empty())
        bad(file, 0, "this dump holds PCI domain " + d.other_domains[0] + (d.other_domains.size() > 1 ? " and others" : "") +
                         " but no domain 0000, the only one the probe reaches (through ports 0CF8 and 0CFC); " +
                         WHOLE_DUMP);
    // Every PC's bus 0 carries its host bridge at 00:00.0: a dump without it
    // is part of one, and a function it leaves out reads as absent.
    if (!d.host_bridge)
        bad(file, 0, "no 00:00.0 in this dump, where every PC's bus 0 carries its host bridge: it is part of a dump "
                     "(lspci -s, or a filtered copy), and the devices it leaves out would read as absent; " +
                         std::string(WHOLE_DUMP));
    Board b;
    b.functions = d.functions;
    b.source = file;
    b.given = path;
    b.maybe_cut = d.maybe_cut;
    b.last = d.last;
    b.other_domains = d.other_domains;
    b.notes = d.notes;
    return b;
}

// This machine is the dump's board where its own configuration space of
// the functions the probe reads is the dump's: the same functions there
// (those the discovery reads on either, and the host bridge), the same
// bytes in each (all 256, which sysfs shows to root only), but for the
// status register, whose error bits come and go.
PortList::State this_machine_is(const Board &dump, const System &sys)
{
    Board here;
    try {
        here = from_sysfs(sys);
    } catch (const InputError &) {
        return PortList::NOT_BOARDS;
    }
    // The same functions on bus 0: lspci lists what sysfs has. Telling
    // them costs a look at the folder's names, no configuration read.
    std::vector<unsigned> listed, dumped;
    std::error_code ec;
    for (fs::directory_iterator it(sys.root + SYSFS, ec), end; !ec && it != end; it.increment(ec)) {
        unsigned at;
        if (function_named(it->path().filename().string(), at))
            listed.push_back(at);
    }
    for (const auto &f : dump.functions)
        dumped.push_back(unsigned(f.dev << 3 | f.fn));
    std::sort(listed.begin(), listed.end());
    std::sort(dumped.begin(), dumped.end());
    if (listed != dumped)
        return PortList::NOT_BOARDS;
    std::vector<unsigned> compared = functions_read(dump.functions);
    for (const auto &f : here.functions)
        compared.push_back(unsigned(f.dev << 3 | f.fn));
    compared.push_back(HOST_BRIDGE);
    bool short_here = false;
    for (unsigned at : compared) {
        const PciFunction *a = function_at(dump.functions, at >> 3, at & 7), *b = function_at(here.functions, at >> 3, at & 7);
        if (!a || !b) {
            if (a || b)
                return PortList::NOT_BOARDS;
            continue;
        }
        const size_t both = std::min(a->bytes.size(), b->bytes.size());
        for (size_t i = 0; i < both && i < CONFIG_BYTES_READ; i++)
            if (a->bytes[i] != b->bytes[i] && i != 0x06 && i != 0x07)
                return PortList::NOT_BOARDS;
        short_here |= b->bytes.size() < CONFIG_BYTES_READ;
        if (a->bytes.size() < CONFIG_BYTES_READ)
            return PortList::NOT_BOARDS;
    }
    return short_here ? PortList::UNSURE : PortList::LISTED;
}

// The block file's own words against the probe's one read: the address,
// the command, one read whole. Throws where they are not it.
void weigh_block_file(BlockEvidence &e, const std::string &path, std::istream &in)
{
    const std::string text = read_text(path, in);
    unsigned tab = 8;
    e.block = read_at_editors_tabs(text, tab, [&](unsigned width) { return parse_block(text, e.file, width); });
    if (tab != 8)
        e.block.notes.push_back(editors_tabs(tab));
    const Block &b = e.block;
    const std::string instead = "; save the clock generator's block with " + block_commands();
    std::vector<size_t> reads = b.reads;
    std::sort(reads.begin(), reads.end());
    if (reads.size() > 1)
        bad(e.file, reads[1], "a second read in one file (the first starts at line " + std::to_string(reads[0]) +
                                  "): the tools print one a run, and which of them is the board's cannot be told" +
                                  instead);
    if (b.cut_line)
        bad(e.file, b.cut_line, "the file ends inside a byte (one hex digit, with no line end after it): the copy "
                                "was cut; send the whole file");
    if (b.address >= 0 && b.address != 0x69)
        bad(e.file, b.address_line, "this is a read from address " + hex(unsigned(b.address), 2) +
                                        ", as the tool's own header says; the clock generator is at 0x69" + instead);
    if (b.current_address)
        bad(e.file, b.command_line, "this is i2cget reading from the chip's current data address; the probe reads "
                                    "the block with command 0x00" + instead);
    if (b.command >= 0 && b.command != 0x00)
        bad(e.file, b.command_line, "this is a read with command " + hex(unsigned(b.command), 2) +
                                        ", as the tool's own header says; the probe reads the block with command 0x00" +
                                        instead);
}

// A block file, weighed as far as it can be before the board is known;
// what keeps it from being a block is kept, for the discovery to say
// whether the block plays a part at all.
BlockEvidence from_block_file(const std::string &path, std::istream &in)
{
    BlockEvidence e;
    e.from = BlockEvidence::FILE;
    e.file = shown_file(path);
    e.given = path;
    try {
        weigh_block_file(e, path, in);
    } catch (const InputError &why) {
        e.block = Block{};
        e.refused = true;
        e.refusal = why;
    }
    return e;
}

// The kernel prints its port tree in order: each entry inside the one it
// is nested under, after the one before it at its depth and apart from it.
// A list that breaks that is two lists run together, or an edited one:
// which entry is the board's cannot be told, so none is weighed. A list
// read without root shows no addresses, and no order to hold.
void check_port_tree(const std::vector<PortRange> &ranges, const std::string &file)
{
    if (!has_addresses(ranges))
        return;
    auto entry = [](const PortRange &r) {
        char range[48];
        snprintf(range, sizeof range, "%04lx-%04lx", r.lo, r.hi);
        return quote(range + std::string(" : ") + r.name) + " (line " + std::to_string(r.line) + ")";
    };
    const std::string again = "; save the board's list once, as root: " + std::string(PORT_LIST);
    // The last entry seen at each depth, while its parent is the same.
    std::vector<const PortRange *> open;
    for (const auto &r : ranges) {
        if (r.hi < r.lo)
            bad(file, r.line, "the range " + entry(r) + " ends before it starts: no kernel lists that" + again);
        if (size_t(r.depth) > open.size())
            bad(file, r.line, entry(r) + " is nested deeper than the entry before it allows: no kernel lists that" +
                                  again);
        open.resize(size_t(r.depth) + 1, nullptr);
        const PortRange *before = open[size_t(r.depth)];
        if (before && r.depth == 0 && r.lo < before->lo)
            bad(file, r.line, "a second port list starts here: its ranges start again below " + entry(*before) +
                                  ", where the kernel's list runs in order once; two lists in one file, and which is "
                                  "the board's cannot be told" + again);
        if (before && r.lo <= before->hi)
            bad(file, r.line, entry(r) + " overlaps " + entry(*before) + " at the same depth, which the kernel's "
                                  "list never does: two lists run together, or an edited one" + again);
        if (r.depth > 0) {
            const PortRange *parent = open[size_t(r.depth) - 1];
            if (r.lo < parent->lo || r.hi > parent->hi)
                bad(file, r.line, entry(r) + " is nested under " + entry(*parent) + " but runs outside it, which "
                                      "the kernel's list never does: two lists run together, or an edited one" +
                                      again);
        }
        open[size_t(r.depth)] = &r;
    }
}

// The list's ranges with its indentation's tabs `tab` columns wide, held
// to the kernel's tree.
std::vector<PortRange> port_tree(const std::string &text, const std::string &file, std::vector<std::string> &notes,
                                 unsigned tab)
{
    std::vector<PortRange> ranges = parse_ioports(text, file, &notes, tab);
    for (const auto &r : ranges)
        if (r.lo > 0xFFFF || r.hi > 0xFFFF) {
            char range[40];
            snprintf(range, sizeof range, "%04lX-%04lX", r.lo, r.hi);
            bad(file, r.line, "the range " + quote(range) + " lies past FFFF, where "
                              "no I/O port is: this is not the I/O port list (/proc/iomem is the memory map); save "
                              "the port list with " + PORT_LIST);
        }
    check_port_tree(ranges, file);
    return ranges;
}

PortList from_port_list(const std::string &text, const std::string &path, const std::string &file)
{
    PortList p;
    p.state = PortList::LISTED;
    p.file = file;
    p.given = path;
    p.ranges = read_at_editors_tabs(text, p.tab, [&](unsigned tab) { return port_tree(text, file, p.notes, tab); });
    // The kernel lists its port ranges to every user (only their addresses
    // need root): an empty list is no copy of it.
    if (p.ranges.empty())
        bad(file, 0, "an empty port list; the kernel lists its port ranges to every user (only their addresses need "
                     "root), so this is no copy of /proc/ioports: save it with " + std::string(PORT_LIST));
    return p;
}

} // namespace

Evidence weigh(const Options &o, const System &sys, std::istream &in)
{
    Evidence e;
    e.board = o.have_lspci ? from_dump(o.lspci, in) : from_sysfs(sys);
    const PortList::State same = o.have_lspci ? this_machine_is(e.board, sys) : PortList::LISTED;
    e.board.here = same == PortList::LISTED;
    const std::string reads = o.read_direct ? "--read-direct drives this machine's SMBus controller"
                                            : "--read-block reads this machine's SMBus";
    if ((o.read_block || o.read_direct) && !e.board.here)
        refuse(reads + ", and this machine is not the board of " + e.board.source +
               (same == PortList::UNSURE ? " as far as its sysfs shows without root (run fsbcheck as root to tell)"
                                         : ": its PCI configuration space is not the dump's") +
               "; read the block on the board itself (sudo ./fsbcheck --read-block there), or give its block file "
               "with --block FILE");
    if (o.have_block)
        e.block = from_block_file(o.block, in);
    const std::string local = sys.root + "/proc/ioports";
    std::error_code ec;
    const bool local_there = fs::exists(local, ec) && !fs::is_directory(local, ec);
    if (o.have_ioports) {
        const std::string text = read_text(o.ioports, in);
        e.ports = from_port_list(text, o.ioports, shown_file(o.ioports));
        // This machine's own list, given for another board's dump, says
        // nothing of the board's ports.
        if (!e.board.here && local_there && (o.ioports == "/proc/ioports" || read_text(local, in) == text))
            e.ports.state = PortList::THIS_MACHINES, e.ports.ranges.clear();
    } else if (local_there) {
        // Another machine's ports say nothing of the board's.
        if (same != PortList::LISTED) {
            e.ports.state = same, e.ports.file = e.ports.given = "/proc/ioports";
        } else {
            const std::string text = read_text(local, in);
            // A machine that lists no port at all, as a container sees it.
            if (parse_ioports(text, "/proc/ioports").empty())
                e.ports.state = PortList::EMPTY_HERE, e.ports.file = e.ports.given = "/proc/ioports";
            else
                e.ports = from_port_list(text, "/proc/ioports", "/proc/ioports");
        }
    }
    return e;
}

void weigh_block_for_board(BlockEvidence &e, bool drives, bool no_count)
{
    if (e.from == BlockEvidence::FILE && !drives) {
        e.left_out = true;
        return;
    }
    if (e.refused)
        throw e.refusal;
    const Block &b = e.block;
    if (e.from != BlockEvidence::FILE || b.bytes.size() != 1 || b.failed)
        return;
    const size_t line = b.reads.empty() ? 0 : b.reads[0];
    // i2cget over the 0x1563 controller's driver, which reports no count,
    // prints the one byte before its buffer.
    if (no_count && (b.lone_byte || b.block_mode_said))
        bad(e.file, line, "one byte, where this board's controller (device 3, ID 0x1563) has a kernel driver that "
                          "reports no count: i2cget then prints the one byte before its buffer, which is no block (or "
                          "it is i2cget's byte mode); read it with sudo ./fsbcheck --read-block, or sudo ./fsbcheck "
                          "--read-direct with the driver unloaded");
    if (b.lone_byte)
        bad(e.file, line, "one byte as i2cget prints it: i2cget's byte mode (its command without s at the end) reads "
                          "one register, not the block; the probe makes one SMBus block read, so read the block as it "
                          "does: " + block_commands());
}

BlockEvidence weigh_live(const LiveBlock &live, const std::string &adapter, const FunctionInSysfs &function)
{
    BlockEvidence e;
    e.from = BlockEvidence::LIVE;
    e.adapter = adapter;
    e.block.failed = live.failed;
    e.block.bytes = live.bytes;
    e.silent = live.silent;
    e.why = live.why;
    // The 0x1563 controller's driver puts the bytes after the count but
    // never the count itself: the kernel hands over its own zero. Past the
    // bytes the driver wrote, the kernel's buffer is zero too, so a byte
    // other than zero at index 6 or after shows that byte 6 was read.
    if (live.failed || function.device_id != NO_COUNT_DEVICE || !live.bytes.empty())
        return e;
    e.no_count = true;
    e.driver = function.module.empty() ? function.driver : function.module;
    size_t last = live.buffer.size();
    while (last > 0 && live.buffer[last - 1] == 0)
        last--;
    if (last <= 6) {
        e.undecided = true;
        e.inferred = "byte 6 and every byte after it are zero, so byte 6 may be a real 0 (100 MHz) or never read";
        e.block.bytes.assign(live.buffer.begin(), live.buffer.begin() + std::min<size_t>(last, live.buffer.size()));
        return e;
    }
    e.block.bytes.assign(live.buffer.begin(), live.buffer.begin() + long(last));
    e.inferred = "byte " + std::to_string(last - 1) + " is not zero, so the driver read at least " +
                 std::to_string(last) + " bytes, byte 6 among them; taken as those " + std::to_string(last) + " bytes";
    return e;
}

} // namespace check
