// What the fsbcheck fuzz target reads, and its byte encoding: a flags
// byte, then the lspci text and the block text, each after a 16-bit
// length, and the port list as the rest. A short input reads as empty
// texts. The seed writer encodes the fixtures the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

enum : uint8_t {
    HAVE_BLOCK = 0x01,      // --block FILE
    READ_BLOCK = 0x02,      // --read-block --bus 0, the block text as the adapter's answer;
                            // with HAVE_BLOCK, --read-direct, the block text as the controller's reads
    HAVE_PORTS = 0x04,      // --ioports FILE
    LSPCI_ON_STDIN = 0x08,  // --lspci -
    OPEN_FAILS = 0x10,      // the live read: the device node refuses
    NO_BLOCK_READS = 0x20,  // the adapter cannot make SMBus block reads
    NOTHING_ANSWERS = 0x40, // nothing answers at 0x69
    BUS_FROM_TEXT = 0x80,   // --bus takes the port list's first line, not 0
};

struct Input {
    uint8_t flags = 0;
    std::string lspci, block, ioports;
};

inline Input decode(const uint8_t *p, size_t n)
{
    Input in;
    size_t i = 0;
    auto u16 = [&] {
        unsigned v = i < n ? p[i++] : 0;
        return v | (i < n ? unsigned(p[i++]) << 8 : 0);
    };
    auto text = [&](size_t len) {
        len = std::min(len, n - i);
        std::string s(reinterpret_cast<const char *>(p + i), len);
        i += len;
        return s;
    };
    in.flags = i < n ? p[i++] : 0;
    in.lspci = text(u16());
    in.block = text(u16());
    in.ioports = text(n - i);
    return in;
}

inline std::vector<uint8_t> encode(const Input &in)
{
    std::vector<uint8_t> out{in.flags};
    for (const std::string *s : {&in.lspci, &in.block}) {
        size_t len = std::min<size_t>(s->size(), 0xFFFF);
        out.push_back(uint8_t(len)), out.push_back(uint8_t(len >> 8));
        out.insert(out.end(), s->begin(), s->begin() + long(len));
    }
    out.insert(out.end(), in.ioports.begin(), in.ioports.end());
    return out;
}

} // namespace fuzzcheck
