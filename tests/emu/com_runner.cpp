#include "tests/emu/com_runner.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "env/dos_layout.h"

namespace emu {

namespace {

constexpr uint64_t MAX_INSTRUCTIONS = 20'000'000; // the longest run takes about 3.5 million
constexpr uint32_t COM_ORIGIN = 0x100;
constexpr uint32_t HMA_END = 0x110000; // FFFF:FFFF reaches this far with A20 on

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Run {
    explicit Run(sim::Machine &machine) : m(machine) {}
    sim::Machine &m;
    uc_engine *uc = nullptr;
    Result result;
    uint32_t own_start = 0, own_end = 0; // the program's 64 KiB segment
    uint32_t env_start = 0, env_end = 0; // the root environment block
    uint32_t code_start = 0, code_end = 0;

    void violation(const std::string &what)
    {
        if (result.violations.size() < 20)
            result.violations.push_back(what);
        uc_emu_stop(uc);
    }

    uint32_t reg(int id)
    {
        uint32_t v = 0;
        uc_reg_read(uc, id, &v);
        return v;
    }
    void set(int id, uint32_t v) { uc_reg_write(uc, id, &v); }

    void sync_irq() { m.irq_enabled = reg(UC_X86_REG_EFLAGS) & 0x200; }

    bool port_allowed(uint32_t port)
    {
        if (sim::Pci::claims(uint16_t(port)) || port == sim::Machine::DELAY_PORT)
            return true;
        return m.smbus.base && port >= m.smbus.base && port - m.smbus.base < 8;
    }

    void check_port(uint32_t port, int size, const char *dir)
    {
        if (!port_allowed(port)) {
            char buf[64];
            snprintf(buf, sizeof buf, "%s%d at port %04X", dir, size * 8, port);
            violation(buf);
        }
    }
};

uint32_t on_in(uc_engine *, uint32_t port, int size, void *user)
{
    Run &r = *static_cast<Run *>(user);
    r.check_port(port, size, "in");
    r.sync_irq();
    return r.m.io_read(uint8_t(size * 8), uint16_t(port));
}

void on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *user)
{
    Run &r = *static_cast<Run *>(user);
    r.check_port(port, size, "out");
    r.sync_irq();
    r.m.io_write(uint8_t(size * 8), uint16_t(port), value);
}

// CLI, STI and the recovery pause (two short jumps to the next
// instruction) show no port traffic; they are seen here instead.
void on_code(uc_engine *, uint64_t addr, uint32_t, void *user)
{
    Run &r = *static_cast<Run *>(user);
    if (r.m.runaway) {
        r.violation("the run went on past the event bound without ending: a hang");
        return;
    }
    const uint8_t *p = &r.m.mem[addr];
    if (p[0] == 0xFA)
        r.m.set_irq(false);
    else if (p[0] == 0xFB)
        r.m.set_irq(true);
    else if (p[0] == 0xEB && p[1] == 0x00 && p[2] == 0xEB && p[3] == 0x00)
        r.m.io_pause();
}

// Reads outside the program's own segment: DOS's and the BIOS's memory.
bool on_read(uc_engine *, uc_mem_type, uint64_t addr, int, int64_t, void *user)
{
    Run &r = *static_cast<Run *>(user);
    r.m.count_read(uint32_t(addr));
    return true;
}

bool on_write(uc_engine *, uc_mem_type, uint64_t addr, int size, int64_t value, void *user)
{
    Run &r = *static_cast<Run *>(user);
    for (int i = 0; i < size; i++) {
        uint32_t a = uint32_t(addr) + i;
        if (a >= r.own_start && a < r.own_end)
            continue;
        uint8_t b = uint8_t(uint64_t(value) >> (8 * i));
        if (a >= r.env_start && a < r.env_end) {
            r.m.log({.kind = sim::Ev::MemWrite, .value = b, .addr = a});
            continue;
        }
        char buf[64];
        snprintf(buf, sizeof buf, "write of %02X at %05X, outside its memory", b, a);
        r.violation(buf);
    }
    return true;
}

// A BIOS or DOS may leave the upper halves of the 32-bit registers changed,
// and some video BIOSes destroy BP and DS; every call here does so, so that
// code which trusts them fails.
void trash_registers(Run &r, bool video)
{
    for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX})
        r.set(id, (r.reg(id) & 0xFFFF) | 0xA5A50000u);
    r.set(UC_X86_REG_ESI, 0x5A5A5A5Au);
    r.set(UC_X86_REG_EDI, 0x5A5A5A5Au);
    r.set(UC_X86_REG_FS, 0x5A5A);
    r.set(UC_X86_REG_GS, 0x5A5A);
    if (video) {
        r.set(UC_X86_REG_EBP, 0x5A5A5A5Au);
        r.set(UC_X86_REG_DS, 0x5A5A);
        r.set(UC_X86_REG_ES, 0x5A5A);
    }
}

void set_carry(Run &r, bool on)
{
    uint32_t f = r.reg(UC_X86_REG_EFLAGS);
    r.set(UC_X86_REG_EFLAGS, on ? f | 1 : f & ~1u);
}

void int21(Run &r)
{
    uint32_t ax = r.reg(UC_X86_REG_AX), bx = r.reg(UC_X86_REG_BX), cx = r.reg(UC_X86_REG_CX),
             dx = r.reg(UC_X86_REG_DX);
    uint8_t ah = uint8_t(ax >> 8);
    if (ah == 0x4C) {
        r.m.dos_terminate(uint8_t(ax));
        r.result.status = uint8_t(ax);
        uc_emu_stop(r.uc);
        return;
    }
    if (ah == 0x40) {
        uint32_t at = sim::Machine::linear(uint16_t(r.reg(UC_X86_REG_DS)), uint16_t(dx));
        if (at + cx > sim::Machine::MEM_SIZE) {
            r.violation("INT 21h write from a buffer past the first megabyte");
            return;
        }
        std::vector<uint8_t> bytes(r.m.mem.begin() + at, r.m.mem.begin() + at + cx);
        r.m.dos_write(uint16_t(bx), bytes.data(), uint16_t(cx));
        trash_registers(r, false);
        r.set(UC_X86_REG_AX, cx);
    } else if (ax == 0x4400) {
        trash_registers(r, false);
        r.set(UC_X86_REG_DX, r.m.dos_ioctl_info(uint16_t(bx)));
    } else if (ah == 0x51) {
        trash_registers(r, false);
        r.set(UC_X86_REG_BX, r.m.current_psp);
    } else {
        char buf[48];
        snprintf(buf, sizeof buf, "INT 21h function %04X not served", ax);
        r.violation(buf);
        return;
    }
    set_carry(r, false);
}

void int10(Run &r)
{
    uint32_t ax = r.reg(UC_X86_REG_AX), bx = r.reg(UC_X86_REG_BX), cx = r.reg(UC_X86_REG_CX),
             dx = r.reg(UC_X86_REG_DX);
    switch (ax >> 8) {
    case 0x02:
        r.m.bios_set_cursor(uint8_t(bx >> 8), uint8_t(dx >> 8), uint8_t(dx));
        trash_registers(r, true);
        break;
    case 0x06:
        r.m.bios_scroll_up(uint8_t(ax), uint8_t(bx >> 8), uint8_t(cx >> 8), uint8_t(cx), uint8_t(dx >> 8),
                           uint8_t(dx));
        trash_registers(r, true);
        break;
    case 0x08: {
        uint16_t v = r.m.bios_read_cell(uint8_t(bx >> 8));
        trash_registers(r, true);
        r.set(UC_X86_REG_AX, v);
        break;
    }
    default: {
        char buf[48];
        snprintf(buf, sizeof buf, "INT 10h function %02X not served", ax >> 8);
        r.violation(buf);
    }
    }
}

void on_interrupt(uc_engine *, uint32_t intno, void *user)
{
    Run &r = *static_cast<Run *>(user);
    if (intno == 0x21)
        int21(r);
    else if (intno == 0x10)
        int10(r);
    else {
        char buf[48];
        snprintf(buf, sizeof buf, "interrupt %02X not served", intno);
        r.violation(buf);
    }
}

std::string elf_path()
{
    std::string p = com_path();
    return p.substr(0, p.rfind('/') + 1) + "fsbprobe.elf";
}

// The symbol table of the linked ELF beside the .COM.
std::map<std::string, uint32_t> read_symbols()
{
    std::vector<uint8_t> f = read_file(elf_path());
    auto u16 = [&](size_t o) { return uint16_t(f.at(o) | f.at(o + 1) << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o) | uint32_t(u16(o + 2)) << 16); };
    std::map<std::string, uint32_t> out;
    uint32_t shoff = u32(0x20);
    uint16_t shentsize = u16(0x2E), shnum = u16(0x30);
    for (uint16_t i = 0; i < shnum; i++) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (u32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        size_t strtab = shoff + size_t(u32(sh + 24)) * shentsize; // sh_link
        uint32_t str_off = u32(strtab + 16);
        uint32_t off = u32(sh + 16), size = u32(sh + 20), ent = u32(sh + 36);
        for (uint32_t s = 0; s + ent <= size; s += ent) {
            const char *name = reinterpret_cast<const char *>(&f.at(str_off + u32(off + s)));
            out[name] = u32(off + s + 4);
        }
    }
    return out;
}

} // namespace

const std::string &com_path()
{
    static const std::string path = [] {
        const char *p = getenv("FSBPROBE_COM");
        return std::string(p ? p : FSBPROBE_COM_DEFAULT);
    }();
    return path;
}

const Symbols &symbols()
{
    static const Symbols s = [] {
        auto syms = read_symbols();
        auto at = [&](const char *name) {
            auto it = syms.find(name);
            if (it == syms.end())
                throw std::runtime_error(std::string("no symbol ") + name + " in " + elf_path());
            return uint16_t(it->second);
        };
        return Symbols{at("data"), at("byte_count"), at("bytes_received"), at("word_data"), at("SMBus_Port"),
                       at("pci_direct")};
    }();
    return s;
}

Result run_com(sim::Machine &m)
{
    return run_com(m, com_path());
}

Result run_com(sim::Machine &m, const std::string &path)
{
    Run r(m);
    std::vector<uint8_t> com = read_file(path);
    const uint16_t seg = m.current_psp;
    r.own_start = sim::Machine::linear(seg, 0);
    r.own_end = r.own_start + 0x10000;
    r.code_start = r.own_start + COM_ORIGIN;
    r.code_end = r.code_start + uint32_t(com.size());
    sim::Machine::Block env = m.root_environment();
    r.env_start = env.start;
    r.env_end = env.start + env.size;

    // DOS's part of the load: the PSP's memory-top field, the image, and a
    // zero word on the stack (a RET from the program reaches PSP:0000).
    // DOS clears nothing for a program: the rest of its segment holds
    // whatever the last user of that memory left there.
    m.poke16(seg, offsetof(psp, mem_top), uint16_t(seg + 0x1000));
    std::memcpy(&m.mem[r.code_start], com.data(), com.size());
    for (uint32_t a = r.code_end, i = 0; a < r.own_end - 2; a++, i++)
        m.mem[a] = uint8_t(0xA5 ^ (i * 0x3B) ^ (i >> 7));
    m.poke16(seg, 0xFFFE, 0x0000);

    if (uc_open(UC_ARCH_X86, UC_MODE_16, &r.uc) != UC_ERR_OK)
        throw std::runtime_error("uc_open failed");
    uc_mem_map_ptr(r.uc, 0, sim::Machine::MEM_SIZE, UC_PROT_ALL, m.mem.data());
    uc_mem_map(r.uc, sim::Machine::MEM_SIZE, HMA_END - sim::Machine::MEM_SIZE, UC_PROT_ALL);

    uc_hook h;
    uc_hook_add(r.uc, &h, UC_HOOK_INSN, (void *)on_in, &r, 1, 0, UC_X86_INS_IN);
    uc_hook_add(r.uc, &h, UC_HOOK_INSN, (void *)on_out, &r, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(r.uc, &h, UC_HOOK_INTR, (void *)on_interrupt, &r, 1, 0);
    uc_hook_add(r.uc, &h, UC_HOOK_MEM_WRITE, (void *)on_write, &r, 1, 0);
    uc_hook_add(r.uc, &h, UC_HOOK_MEM_READ, (void *)on_read, &r, 0, r.own_start - 1);
    uc_hook_add(r.uc, &h, UC_HOOK_MEM_READ, (void *)on_read, &r, r.own_end, HMA_END - 1);
    uc_hook_add(r.uc, &h, UC_HOOK_CODE, (void *)on_code, &r, r.code_start, r.code_end - 1);

    // The entry state as DOS may leave it, not the kindest one: only the
    // segment registers, SP and IP are promised. AL and AH are FFh, as DOS
    // leaves them when the first and second arguments name drives that do
    // not exist; the upper halves of the 32-bit registers (ESP's too) hold
    // junk, and the direction flag is set.
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        r.set(id, seg);
    r.set(UC_X86_REG_ESP, 0x5A5A0000u | 0xFFFE);
    r.set(UC_X86_REG_EIP, COM_ORIGIN);
    r.set(UC_X86_REG_EFLAGS, (m.irq_enabled ? 0x0202 : 0x0002) | 0x0400);
    const uint32_t junk[] = {0x1234FFFF, 0x9ABC00FF, 0xDEF00000, 0x13570000, 0x2468FFFF, 0x5A5A0101, 0x56780000};
    int i = 0;
    for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                   UC_X86_REG_EDI, UC_X86_REG_EBP})
        r.set(id, junk[i++]);
    r.set(UC_X86_REG_FS, 0x5A5A);
    r.set(UC_X86_REG_GS, 0x5A5A);

    uc_err err = uc_emu_start(r.uc, r.code_start, HMA_END + 1, 0, MAX_INSTRUCTIONS);
    if (err != UC_ERR_OK) {
        char buf[96];
        snprintf(buf, sizeof buf, "emulation stopped: %s at %04X:%04X", uc_strerror(err),
                 r.reg(UC_X86_REG_CS), r.reg(UC_X86_REG_IP));
        r.result.violations.push_back(buf);
    } else if (r.result.status < 0 && r.result.violations.empty()) {
        r.result.violations.push_back("no exit within the instruction bound: a hang");
    }
    uc_close(r.uc);
    return r.result;
}

} // namespace emu
