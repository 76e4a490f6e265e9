// What the fuzz targets build a machine from, and the byte encoding of it:
// fixed fields first, then length-prefixed lists; a short input reads as
// zeros. The seed writer encodes the edge cases of the unit tests the same
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcase {

class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return u16() | uint32_t(u16()) << 16; }
    std::vector<uint8_t> bytes(size_t len)
    {
        std::vector<uint8_t> v;
        while (len-- && i_ < n_)
            v.push_back(p_[i_++]);
        return v;
    }

private:
    const uint8_t *p_;
    size_t n_, i_ = 0;
};

class Writer {
public:
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void bytes(const std::vector<uint8_t> &v) { out.insert(out.end(), v.begin(), v.end()); }
    std::vector<uint8_t> out;
};

// ---- the chipset's answers ------------------------------------------------

enum : uint8_t {
    DEV3 = 1,
    DEV7 = 2,
    DEV6 = 4,
    DEV8 = 8,
    DEV17 = 16,
    // With all three of these bits set the controller's status sticks at
    // status_after once the script runs out (the slowest runs there are);
    // otherwise it goes on as a working controller.
    STUCK = 0xE0,
};

struct Chipset {
    uint8_t present = 0;      // which devices answer; STUCK
    uint32_t dev3_id = 0;     // device 3, register 0x00
    uint16_t dev3_reg80 = 0;  // device 3, register 0x80
    uint8_t dev7_reg72 = 0;   // device 7, register 0x72
    uint16_t regE2[4] = {};   // register 0xE2 of devices 17, 3, 6, 8
    uint8_t status_after = 0; // controller status once the script runs out
    uint8_t count = 0;        // the count register
    std::vector<uint8_t> status; // successive status reads
    std::vector<uint8_t> block;  // successive block data reads, at most 255
};

inline Chipset read_chipset(Reader &r)
{
    Chipset c;
    c.present = r.u8();
    c.dev3_id = r.u32();
    c.dev3_reg80 = r.u16();
    c.dev7_reg72 = r.u8();
    for (auto &v : c.regE2)
        v = r.u16();
    c.status_after = r.u8();
    c.count = r.u8();
    c.status = r.bytes(r.u16());
    c.block = r.bytes(r.u8());
    return c;
}

inline std::vector<uint8_t> encode(const Chipset &c)
{
    Writer w;
    w.u8(c.present);
    w.u32(c.dev3_id);
    w.u16(c.dev3_reg80);
    w.u8(c.dev7_reg72);
    for (auto v : c.regE2)
        w.u16(v);
    w.u8(c.status_after);
    w.u8(c.count);
    w.u16(uint16_t(c.status.size()));
    w.bytes(c.status);
    w.u8(uint8_t(c.block.size()));
    w.bytes(c.block);
    return w.out;
}

// ---- DOS memory -----------------------------------------------------------

constexpr int NODES = 8;
// Each PSP and environment block has a home; a field may also name 0 or
// any segment at all.
inline uint16_t psp_home(int i) { return uint16_t(0x1000 + 0x100 * i); }
inline uint16_t env_home(int i) { return uint16_t(0x2001 + 0x1100 * i); }

struct Psp {
    uint8_t parent = 0; // 0-7: that PSP, 8: segment 0, 9: `parent_seg`
    uint16_t parent_seg = 0;
    uint8_t env = 0;    // 0-7: that block, 8: segment 0, 9: `env_seg`
    uint16_t env_seg = 0;
};

struct Env {
    uint8_t mcb_sig = 'M';
    uint16_t paragraphs = 0;
    std::vector<uint8_t> content; // from offset 0; the rest of memory is zero
};

struct Dos {
    std::vector<Psp> psps;  // psps[0] is the running program; 1 to 8 of them
    std::vector<Env> envs;  // up to 8
    std::string name;       // empty: MBCLK
    std::string value;
};

inline Dos read_dos(Reader &r)
{
    Dos d;
    int n = r.u8() % NODES + 1;
    for (int i = 0; i < n; i++) {
        Psp p;
        p.parent = r.u8() % 10;
        if (p.parent == 9)
            p.parent_seg = r.u16();
        p.env = r.u8() % 10;
        if (p.env == 9)
            p.env_seg = r.u16();
        d.psps.push_back(p);
    }
    int e = r.u8() % (NODES + 1);
    for (int i = 0; i < e; i++) {
        Env v;
        v.mcb_sig = r.u8();
        v.paragraphs = r.u16();
        auto b = r.bytes(r.u16() % 4096);
        v.content = b;
        d.envs.push_back(v);
    }
    auto name = r.bytes(r.u8() % 16);
    d.name.assign(name.begin(), name.end());
    auto value = r.bytes(r.u8());
    d.value.assign(value.begin(), value.end());
    return d;
}

inline std::vector<uint8_t> encode(const Dos &d)
{
    Writer w;
    w.u8(uint8_t(d.psps.size() - 1));
    for (const auto &p : d.psps) {
        w.u8(p.parent);
        if (p.parent == 9)
            w.u16(p.parent_seg);
        w.u8(p.env);
        if (p.env == 9)
            w.u16(p.env_seg);
    }
    w.u8(uint8_t(d.envs.size()));
    for (const auto &e : d.envs) {
        w.u8(e.mcb_sig);
        w.u16(e.paragraphs);
        w.u16(uint16_t(e.content.size()));
        w.bytes(e.content);
    }
    w.u8(uint8_t(d.name.size()));
    w.bytes({d.name.begin(), d.name.end()});
    w.u8(uint8_t(d.value.size()));
    w.bytes({d.value.begin(), d.value.end()});
    return w.out;
}

} // namespace fuzzcase
