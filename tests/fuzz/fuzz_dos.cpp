// Fuzzes the DOS memory that the environment update walks and rewrites:
// the parent chain, the PSP fields, the MCB, the environment's contents,
// and the name and value.
#include <cstring>
#include <vector>

#include "env/dos_layout.h"
#include "env/environment.h"
#include "platform/sim/host.h"
#include "tests/fuzz/cases.h"
#include "tests/fuzz/fuzz.h"

using fuzzcase::broken;

namespace {

uint16_t field(uint8_t code, uint16_t literal, uint16_t (*home)(int))
{
    return code < fuzzcase::NODES ? home(code) : code == fuzzcase::NODES ? 0 : literal;
}

// The entries of a list from `start`, up to its closing empty string; false
// when none lies inside `size` bytes.
bool entries(const sim::Machine &m, uint32_t start, uint32_t size, std::vector<std::string> &out)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzcase::Reader r(data, size);
    fuzzcase::Dos d = fuzzcase::read_dos(r);

    sim::Machine &m = fuzzcase::fresh_machine();
    for (size_t i = 0; i < d.envs.size(); i++) {
        const auto &e = d.envs[i];
        uint16_t seg = fuzzcase::env_home(int(i));
        m.poke8(uint16_t(seg - 1), offsetof(mcb, sig), e.mcb_sig);
        m.poke16(uint16_t(seg - 1), offsetof(mcb, paras), e.paragraphs);
        m.poke_bytes(seg, 0, std::string(e.content.begin(), e.content.end()));
    }
    for (size_t i = 0; i < d.psps.size(); i++) {
        const auto &p = d.psps[i];
        m.make_psp(fuzzcase::psp_home(int(i)), field(p.parent, p.parent_seg, fuzzcase::psp_home),
                   field(p.env, p.env_seg, fuzzcase::env_home));
    }
    m.current_psp = fuzzcase::psp_home(0);

    std::string name = d.name.empty() ? std::string("MBCLK") : std::string(d.name.c_str());
    std::string value(d.value.c_str());
    if (name.empty())
        name = "MBCLK";

    // Where the root's block lies and what it holds, before the update.
    const sim::Machine::Block root = m.root_environment();
    const uint32_t start = root.start, bytes = root.size;
    std::vector<std::string> before;
    const bool have_block = bytes && entries(m, start, bytes, before);

    int status = sim::run_in_process(m, [&] {
        szpEnvironment_Var = name.c_str();
        vSet_Environment_Variable(value.c_str());
    });

    for (const auto &e : m.events(sim::Ev::MemWrite)) {
        uint32_t off = (e.addr - start) & 0xFFFFF;
        if (bytes == 0 || off >= bytes)
            broken("a write outside the root block or past its size");
    }
    if (status != -1 && status != 1)
        broken("a failure that does not end with status 1");
    if (status == -1) {
        if (!have_block)
            broken("stored into a block that has no proper list");
        std::string upper;
        for (char c : name)
            upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        std::string prefix = upper + "=";
        std::vector<std::string> want;
        for (const auto &e : before)
            if (e.compare(0, prefix.size(), prefix) != 0)
                want.push_back(e);
        want.push_back(prefix + value);
        std::vector<std::string> after;
        if (!entries(m, start, bytes, after) || after != want)
            broken("the block is not the other entries in order, then the new one");
    }
    return 0;
}
