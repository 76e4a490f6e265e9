// The DOS side of the fuzz targets: generated PSPs and environment blocks
// laid into the simulated machine, and a reading of an environment list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "env/dos_layout.h"
#include "platform/sim/machine.h"
#include "tests/fuzz/cases.h"

namespace fuzzcase {

// The PSPs and blocks at their homes, the running program's (psps[0]) at
// `program`; the program is current.
inline void lay_dos(sim::Machine &m, const Dos &d, uint16_t program)
{
    auto psp_seg = [&](int i) { return i == 0 ? program : psp_home(i); };
    auto field = [&](uint8_t code, uint16_t literal, bool psp) -> uint16_t {
        if (code < NODES)
            return psp ? psp_seg(code) : env_home(code);
        return code == NODES ? 0 : literal;
    };
    for (size_t i = 0; i < d.envs.size(); i++) {
        const auto &e = d.envs[i];
        uint16_t seg = env_home(int(i));
        m.poke8(uint16_t(seg - 1), offsetof(mcb, sig), e.mcb_sig);
        m.poke16(uint16_t(seg - 1), offsetof(mcb, paras), e.paragraphs);
        m.poke_bytes(seg, 0, std::string(e.content.begin(), e.content.end()));
    }
    for (size_t i = 0; i < d.psps.size(); i++) {
        const auto &p = d.psps[i];
        m.make_psp(psp_seg(int(i)), field(p.parent, p.parent_seg, true), field(p.env, p.env_seg, false));
    }
    m.current_psp = program;
}

// The entries of a list from `start`, up to its closing empty string; false
// when none lies inside `size` bytes.
inline bool entries(const sim::Machine &m, uint32_t start, uint32_t size, std::vector<std::string> &out)
{
    std::string cur;
    for (uint32_t i = 0; i < size; i++) {
        char c = char(m.mem[(start + i) % sim::Machine::MEM_SIZE]);
        if (c == 0) {
            if (cur.empty())
                return true;
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return false;
}

// The list the update must leave: every entry but those of the name, in
// order, then NAME=value.
inline std::vector<std::string> updated(const std::vector<std::string> &before, const std::string &name,
                                        const std::string &value)
{
    std::string prefix;
    for (char c : name)
        prefix += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    prefix += "=";
    std::vector<std::string> want;
    for (const auto &e : before)
        if (e.compare(0, prefix.size(), prefix) != 0)
            want.push_back(e);
    want.push_back(prefix + value);
    return want;
}

} // namespace fuzzcase
