#include "platform/sim/machine.h"

#include <cstdio>

#include "env/dos_layout.h"

template class std::vector<uint8_t, sim::PageAllocator<uint8_t>>;

namespace sim {

std::string describe(const Event &e)
{
    char buf[96];
    const char *irq = e.irq ? "" : " [IF=0]";
    switch (e.kind) {
    case Ev::In:
        snprintf(buf, sizeof buf, "in%u %04X -> %0*X%s", e.width, e.port, e.width / 4, e.value, irq);
        break;
    case Ev::Out:
        snprintf(buf, sizeof buf, "out%u %04X <- %0*X%s", e.width, e.port, e.width / 4, e.value, irq);
        break;
    case Ev::Pause: snprintf(buf, sizeof buf, "pause%s", irq); break;
    case Ev::IrqOff: snprintf(buf, sizeof buf, "cli"); break;
    case Ev::IrqOn: snprintf(buf, sizeof buf, "sti"); break;
    case Ev::Clear: snprintf(buf, sizeof buf, "clear attr %02X to %04X", e.value, e.port); break;
    case Ev::Cursor: snprintf(buf, sizeof buf, "cursor %06X", e.value); break;
    case Ev::Stdout: snprintf(buf, sizeof buf, "stdout %u bytes", e.value); break;
    case Ev::Stderr: snprintf(buf, sizeof buf, "stderr %u bytes", e.value); break;
    case Ev::MemWrite: snprintf(buf, sizeof buf, "write %05X <- %02X", e.addr, e.value); break;
    case Ev::Exit: snprintf(buf, sizeof buf, "exit %u", e.value); break;
    }
    return buf;
}

// ---- PCI ----------------------------------------------------------------

void Pci::add(uint8_t dev, uint8_t fn)
{
    auto &s = space_[uint16_t(dev << 3 | fn)];
    if (s.empty())
        s.assign(256, 0x00);
}

void Pci::set8(uint8_t dev, uint8_t fn, uint8_t reg, uint8_t v)
{
    add(dev, fn);
    space_[uint16_t(dev << 3 | fn)][reg] = v;
}

void Pci::set16(uint8_t dev, uint8_t fn, uint8_t reg, uint16_t v)
{
    set8(dev, fn, reg, uint8_t(v));
    set8(dev, fn, uint8_t(reg + 1), uint8_t(v >> 8));
}

void Pci::set32(uint8_t dev, uint8_t fn, uint8_t reg, uint32_t v)
{
    set16(dev, fn, reg, uint16_t(v));
    set16(dev, fn, uint8_t(reg + 2), uint16_t(v >> 16));
}

uint32_t Pci::read(uint8_t width, uint16_t port)
{
    if (port == 0xCF8)
        return width == 32 ? config_address : 0xFFFFFFFFu;
    // A data access with the enable bit clear, or to another bus, or to a
    // function nobody added, finds no target: all ones.
    uint32_t ca = config_address;
    unsigned bus = (ca >> 16) & 0xFF, dev = (ca >> 11) & 0x1F, fn = (ca >> 8) & 7;
    auto it = space_.find(uint16_t(dev << 3 | fn));
    uint32_t v = 0;
    unsigned lane = port - 0xCFC;
    for (unsigned i = 0; i < width / 8u; i++) {
        unsigned reg = (ca & 0xFC) + lane + i;
        uint8_t b = 0xFF;
        if ((ca & 0x80000000u) && bus == 0 && it != space_.end() && reg < 256) {
            b = it->second[reg];
            auto k = known_.find(uint16_t(dev << 3 | fn));
            if (k != known_.end() && reg >= k->second)
                unknown_reads.push_back(uint16_t(dev << 11 | fn << 8 | reg));
        }
        v |= uint32_t(b) << (8 * i);
    }
    return v;
}

void Pci::limit_known(uint8_t dev, uint8_t fn, unsigned bytes)
{
    known_[uint16_t(dev << 3 | fn)] = bytes;
}

const std::vector<uint8_t> *Pci::function(uint8_t dev, uint8_t fn) const
{
    auto it = space_.find(uint16_t(dev << 3 | fn));
    return it == space_.end() ? nullptr : &it->second;
}

void Pci::write(uint8_t width, uint16_t port, uint32_t v)
{
    // Only a full 32-bit write reaches CONFIG_ADDRESS; configuration
    // registers themselves are read-only here.
    if (port == 0xCF8 && width == 32)
        config_address = v;
}

// ---- SMBus --------------------------------------------------------------

uint8_t Smbus::read(uint16_t port)
{
    switch (port - base) {
    case 0:
        if (status_reads < status.size())
            return status[status_reads++];
        status_reads++;
        return reactive_after ? reactive_status : status_after;
    case 5:
        return count;
    case 7:
        return block_reads < block.size() ? block[block_reads++] : (block_reads++, block_after);
    default:
        return 0xFF;
    }
}

void Smbus::write(uint16_t port, uint8_t v)
{
    // What the status reads next is the script's while it lasts; the
    // writes only steer the working controller that may follow it.
    unsigned reg = port - base;
    if (reg == 0 && v == 0xFF)
        reactive_status = 0x00;
    else if (reg == 2 && v == 0x68) {
        reactive_status = 0xC1;
        block_reads_at_start = block_reads;
    } else if (reg == 0 && v == 0x80)
        reactive_status = block_reads - block_reads_at_start >= count ? 0x42 : 0xC1;
}

Smbus Smbus::behaving(uint16_t base, std::vector<uint8_t> block, int finish_after)
{
    Smbus s;
    s.base = base;
    s.count = uint8_t(block.size());
    if (finish_after < 0)
        finish_after = int(block.size());
    s.status = {0x00, 0xC1};
    for (int j = 1; j <= int(block.size()); j++) {
        s.status.push_back(0xC1);
        s.status.push_back(j == finish_after ? 0x42 : 0xC1);
    }
    s.block = std::move(block);
    return s;
}

// ---- memory and DOS structures -----------------------------------------

Machine::Machine() : mem(MEM_SIZE)
{
    set_screen({});
}

uint16_t Machine::peek16(uint16_t seg, uint16_t off) const
{
    return uint16_t(peek8(seg, off) | peek8(seg, uint16_t(off + 1)) << 8);
}

void Machine::poke16(uint16_t seg, uint16_t off, uint16_t v)
{
    poke8(seg, off, uint8_t(v));
    poke8(seg, uint16_t(off + 1), uint8_t(v >> 8));
}

void Machine::poke_bytes(uint16_t seg, uint16_t off, const std::string &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        poke8(seg, uint16_t(off + i), uint8_t(bytes[i]));
}

std::string Machine::peek_bytes(uint16_t seg, uint16_t off, size_t n) const
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += char(peek8(seg, uint16_t(off + i)));
    return s;
}

void Machine::make_psp(uint16_t seg, uint16_t parent, uint16_t env)
{
    poke8(seg, 0x00, 0xCD); // INT 20h, as DOS lays every PSP
    poke8(seg, 0x01, 0x20);
    poke16(seg, offsetof(psp, parent), parent);
    poke16(seg, offsetof(psp, env), env);
}

void Machine::set_command_tail(uint16_t psp_seg, const std::string &text, int length, bool cr)
{
    poke8(psp_seg, offsetof(psp, cmdline), uint8_t(length < 0 ? text.size() : unsigned(length)));
    for (size_t i = 0; i < text.size() && 0x81 + i < 0x100; i++)
        poke8(psp_seg, uint16_t(0x81 + i), uint8_t(text[i]));
    if (cr && 0x81 + text.size() < 0x100)
        poke8(psp_seg, uint16_t(0x81 + text.size()), '\r');
}

void Machine::make_env(uint16_t seg, uint16_t paragraphs, const std::string &content, char mcb_sig,
                       uint8_t fill)
{
    uint16_t mcb_seg = uint16_t(seg - 1);
    poke8(mcb_seg, offsetof(struct mcb, sig), uint8_t(mcb_sig));
    poke16(mcb_seg, offsetof(struct mcb, owner), 0x0000); // nobody reads it
    poke16(mcb_seg, offsetof(struct mcb, paras), paragraphs);
    for (uint32_t i = 0; i < uint32_t(paragraphs) * 16 && linear(seg, 0) + i < MEM_SIZE; i++)
        mem[linear(seg, 0) + i] = fill;
    poke_bytes(seg, 0, content);
}

Machine::Block Machine::root_environment() const
{
    uint16_t seg = current_psp;
    for (int hops = 0; hops <= 64 && seg; hops++) {
        uint16_t parent = peek16(seg, offsetof(psp, parent));
        if (parent == seg) {
            uint16_t env = peek16(seg, offsetof(psp, env));
            if (!env)
                return {};
            return {linear(env, 0), 16u * peek16(uint16_t(env - 1), offsetof(mcb, paras))};
        }
        seg = parent;
    }
    return {};
}

void Machine::count_read(uint32_t addr)
{
    uint32_t own = linear(current_psp, 0);
    if (addr < own || addr >= own + 0x10000)
        foreign_reads++;
}

void Machine::program_write8(uint32_t addr, uint8_t v)
{
    log({.kind = Ev::MemWrite, .value = v, .addr = addr});
    mem[addr % MEM_SIZE] = v;
}

// ---- ports ----------------------------------------------------------------

bool Machine::stops_at(uint16_t port)
{
    if (!stop_at_controller || pci.claims(port) || port == DELAY_PORT)
        return false;
    if (on_runaway)
        on_runaway();
    return true;
}

uint32_t Machine::io_read(uint8_t width, uint16_t port)
{
    uint32_t v = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; // open bus
    if (stops_at(port))
        return v;
    if (pci.claims(port))
        v = pci.read(width, port);
    else if (outside.in && width == 8 && (smbus.claims(port) || port == DELAY_PORT))
        v = outside.in(outside.ctx, port);
    else if (smbus.claims(port) && width == 8)
        v = smbus.read(port);
    log({.kind = Ev::In, .width = width, .port = port, .value = v});
    return v;
}

void Machine::io_write(uint8_t width, uint16_t port, uint32_t v)
{
    if (stops_at(port))
        return;
    if (pci.claims(port))
        pci.write(width, port, v);
    else if (outside.out && width == 8 && (smbus.claims(port) || port == DELAY_PORT))
        outside.out(outside.ctx, port, uint8_t(v));
    else if (smbus.claims(port) && width == 8)
        smbus.write(port, uint8_t(v));
    log({.kind = Ev::Out, .width = width, .port = port, .value = v});
}

void Machine::set_irq(bool on)
{
    irq_enabled = on;
    log({on ? Ev::IrqOn : Ev::IrqOff});
}

// ---- screen ---------------------------------------------------------------

enum : uint32_t {
    BDA = 0x400,
    TEXT = 0xB8000,
};

void Machine::set_screen(ScreenMode m, uint8_t fill_attr)
{
    mem[BDA + 0x49] = 0x03; // mode 3, colour text
    mem[BDA + 0x4A] = m.cols;
    mem[BDA + 0x4B] = 0;
    mem[BDA + 0x84] = m.rows_m1;
    // Regen length: one page, rounded up to whole 256-byte blocks (0x1000
    // for 80x25, as the BIOS keeps it).
    uint16_t regen = uint16_t((2u * screen_rows() * m.cols + 0xFF) & ~0xFFu);
    mem[BDA + 0x4C] = uint8_t(regen);
    mem[BDA + 0x4D] = uint8_t(regen >> 8);
    for (int i = 0; i < 16; i++)
        mem[BDA + 0x50 + i] = 0; // every page's cursor at row 0, column 0
    for (uint8_t p = 8; p-- > 0;) {
        set_active_page(p);
        for (int r = 0; r < screen_rows(); r++)
            for (int c = 0; c < screen_cols(); c++)
                set_cell(r, c, '#', fill_attr);
    }
}

void Machine::set_active_page(uint8_t page)
{
    mem[BDA + 0x62] = page;
    uint16_t start = uint16_t(page * (mem[BDA + 0x4C] | mem[BDA + 0x4D] << 8));
    mem[BDA + 0x4E] = uint8_t(start);
    mem[BDA + 0x4F] = uint8_t(start >> 8);
}

uint8_t Machine::active_page() const
{
    return mem[BDA + 0x62];
}

uint8_t Machine::screen_rows() const
{
    return mem[BDA + 0x84] ? mem[BDA + 0x84] + 1 : 25;
}

uint8_t Machine::screen_cols() const
{
    return mem[BDA + 0x4A];
}

// A cell of a page, in the text buffer at B800 with one regen length a page.
static uint32_t cell_addr(const Machine &m, uint8_t page, int row, int col)
{
    uint32_t regen = m.mem[BDA + 0x4C] | m.mem[BDA + 0x4D] << 8;
    return TEXT + page * regen + 2u * (unsigned(row) * m.screen_cols() + unsigned(col));
}

uint8_t Machine::cell_char(int row, int col) const
{
    return mem[cell_addr(*this, active_page(), row, col)];
}

uint8_t Machine::cell_attr(int row, int col) const
{
    return mem[cell_addr(*this, active_page(), row, col) + 1];
}

void Machine::set_cell(int row, int col, uint8_t ch, uint8_t attr)
{
    mem[cell_addr(*this, active_page(), row, col)] = ch;
    mem[cell_addr(*this, active_page(), row, col) + 1] = attr;
}

std::pair<uint8_t, uint8_t> Machine::cursor(uint8_t page) const
{
    return {mem[BDA + 0x51 + 2 * page], mem[BDA + 0x50 + 2 * page]};
}

// What INT 10h AH=08h returns: attribute and character at the cursor of
// the page asked for, on that page, whichever page is shown.
uint16_t Machine::bios_read_cell(uint8_t page)
{
    video_calls++;
    page &= 7;
    auto [row, col] = cursor(page);
    uint32_t at = cell_addr(*this, page, row, col);
    return uint16_t(mem[at + 1] << 8 | mem[at]);
}

uint8_t Machine::bios_read_attr(uint8_t page)
{
    return uint8_t(bios_read_cell(page) >> 8);
}

void Machine::bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                             uint8_t right)
{
    // The record holds the window as asked for; the BIOS then clips it to
    // the screen. Lines 0 blanks the window. It works on the shown page.
    video_calls++;
    log({.kind = Ev::Clear, .port = uint16_t(bottom << 8 | right), .value = attr});
    if (bottom >= screen_rows())
        bottom = uint8_t(screen_rows() - 1);
    if (right >= screen_cols())
        right = uint8_t(screen_cols() - 1);
    int height = bottom - top + 1;
    int n = (lines == 0 || lines >= height) ? height : lines;
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++) {
            int src = r + n;
            if (src <= bottom)
                set_cell(r, c, cell_char(src, c), cell_attr(src, c));
            else
                set_cell(r, c, ' ', attr);
        }
}

void Machine::bios_set_cursor(uint8_t page, uint8_t row, uint8_t col)
{
    video_calls++;
    if (page < 8) {
        mem[BDA + 0x50 + 2 * page] = col;
        mem[BDA + 0x51 + 2 * page] = row;
    }
    log({.kind = Ev::Cursor, .value = uint32_t(page) << 16 | row << 8 | col});
}

// ---- DOS services -----------------------------------------------------------

uint16_t Machine::dos_ioctl_info(uint16_t handle) const
{
    if (handle == 1)
        return DEVICE_WORD[unsigned(stdout_to)];
    return DEVICE_WORD[unsigned(Stdout::Console)]; // standard input and error
}

void Machine::dos_write(uint16_t handle, const uint8_t *buf, uint16_t len)
{
    if (handle == 1) {
        stdout_bytes.append(reinterpret_cast<const char *>(buf), len);
        log({.kind = Ev::Stdout, .value = len});
    } else if (handle == 2) {
        stderr_bytes.append(reinterpret_cast<const char *>(buf), len);
        log({.kind = Ev::Stderr, .value = len});
    }
}

void Machine::dos_terminate(uint8_t status)
{
    exit_status = status;
    log({.kind = Ev::Exit, .value = status});
}

// ---- record -----------------------------------------------------------------

void Machine::log(Event e)
{
    if (events_logged >= MAX_EVENTS) {
        if (!runaway) {
            runaway = true;
            if (on_runaway)
                on_runaway();
        }
        return;
    }
    events_logged++;
    e.irq = irq_enabled;
    if (observer)
        observer(observer_ctx, e);
    if (keep_trace)
        trace.push_back(e);
}

std::vector<Event> Machine::events(Ev kind) const
{
    std::vector<Event> out;
    for (const auto &e : trace)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

} // namespace sim
