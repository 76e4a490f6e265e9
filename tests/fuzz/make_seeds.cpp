// Writes the fuzz targets' seed corpora: the edge cases of the unit tests,
// in the targets' encoding. make_seeds DIR writes DIR/chipset, DIR/dos,
// DIR/diff and DIR/check (fsbcheck's fixtures).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/machine.h"
#include "tests/fuzz/cases.h"
#include "tests/fuzz/check_input.h"

namespace fs = std::filesystem;
using namespace fuzzcase;

namespace {

void save(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                       std::streamsize(bytes.size()));
}

// A controller that behaves, as the unit tests' boards do.
Chipset behaving(std::vector<uint8_t> block, int finish_after = -1)
{
    Chipset c;
    c.present = DEV3;
    c.dev3_id = 0x15631234;
    c.dev3_reg80 = 0x0500;
    sim::Smbus s = sim::Smbus::behaving(c.dev3_reg80, block, finish_after);
    c.count = s.count;
    c.status = s.status;
    c.block = s.block;
    c.status_after = s.status_after;
    return c;
}

Env env(std::string content, uint16_t paragraphs = 16, uint8_t sig = 'M')
{
    return {sig, paragraphs, {content.begin(), content.end()}};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const fs::path chip = fs::path(argv[1]) / "chipset", dos = fs::path(argv[1]) / "dos";

    for (uint8_t fsb : {0x00, 0xF0, 0x01, 0x71, 0x02, 0x0F, 0xFF, 0x08, 0x09})
        save(chip, "decode-" + std::to_string(fsb), encode(behaving({1, 2, 3, 4, 5, 6, fsb, 8})));
    save(chip, "worked-example", encode(behaving({0xA1, 0xB2, 0xC3})));
    save(chip, "count-0", encode(behaving({})));
    save(chip, "finished-after-3", encode(behaving({1, 2, 3, 4, 5, 6, 7, 8}, 3)));
    save(chip, "short-6", encode(behaving({0, 0, 0, 0, 0, 0})));
    Chipset all_ones;
    all_ones.present = DEV3 | STUCK;
    all_ones.dev3_id = 0x15630000;
    all_ones.dev3_reg80 = 0x0500;
    all_ones.status_after = 0xFF;
    all_ones.count = 0xFF;
    all_ones.block.assign(255, 0xFF);
    save(chip, "all-ones", encode(all_ones));
    save(chip, "nothing-answering", encode(Chipset{}));
    Chipset never_ready = behaving({0x0A, 0x0B, 0x0C});
    never_ready.present |= STUCK;
    never_ready.status = {0x00};
    never_ready.status_after = 0x00;
    save(chip, "never-ready", encode(never_ready));
    for (uint8_t sel : {0xF3, 0xF7, 0xFB, 0xFF}) {
        Chipset c = behaving({0, 0, 0, 0, 0, 0, 1, 0});
        c.present = DEV7 | DEV17 | DEV3 | DEV6 | DEV8;
        c.dev3_id = 0x12340000;
        c.dev7_reg72 = sel;
        for (auto &v : c.regE2)
            v = 0x6C0F;
        save(chip, "selector-" + std::to_string(sel), encode(c));
    }
    for (uint16_t e2 : {0x0000, 0xFFF8, 0xFFFA, 0xFFFE}) {
        Chipset c = behaving({0, 0, 0, 0, 0, 0, 0, 0});
        c.present = DEV7 | DEV17;
        c.dev3_id = 0;
        c.dev7_reg72 = 0x00;
        c.regE2[0] = e2;
        save(chip, "base-" + std::to_string(e2), encode(c));
    }

    // Program (PSP 0) started by the root (PSP 1), which names itself.
    auto two = [](Env e, std::string value = "100MHz") {
        Dos d;
        d.psps = {{1, 0, 1, 0}, {1, 0, 0, 0}};
        d.envs = {e, env("PATH=C:\\\0\0")};
        d.value = value;
        return d;
    };
    save(dos, "empty", encode(two(env(std::string(1, '\0')))));
    save(dos, "replace", encode(two(env(std::string("A=1\0MBCLK=133MHz\0B=2\0\0", 22)))));
    save(dos, "two-dropped", encode(two(env(std::string("X=1\0MBCLK=1\0Y=2\0MBCLK=2\0Z=3\0\0", 29)))));
    save(dos, "case-kept", encode(two(env(std::string("mbclk=133MHz\0MBCL=2\0MBCLK\0MBCLKX=1\0\0", 36)))));
    save(dos, "room-14", encode(two(env(std::string("ABCDEFGHIJKLMNOP=\0\0", 19), 2))));
    save(dos, "room-13", encode(two(env(std::string("ABCDEFGHIJKLMNOPQ=\0\0", 20), 2))));
    save(dos, "no-closing-nul", encode(two(env("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1))));
    save(dos, "bad-mcb", encode(two(env(std::string(1, '\0'), 16, 'x'))));
    save(dos, "huge-mcb", encode(two(env(std::string(1, '\0'), 4097))));
    save(dos, "empty-value", encode(two(env(std::string(1, '\0')), "")));
    Dos loop = two(env(std::string(1, '\0')));
    loop.psps = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    save(dos, "parent-loop", encode(loop));
    Dos zero = two(env(std::string(1, '\0')));
    zero.psps = {{8, 0, 0, 0}};
    save(dos, "parent-zero", encode(zero));
    Dos self = two(env(std::string(1, '\0')));
    self.psps = {{0, 0, 1, 0}};
    self.name = "mbClk";
    save(dos, "self-parent", encode(self));

    // The differential target reads a chipset, then DOS memory, then the
    // command tail: every chipset seed over the usual two processes, plain,
    // with /V and with /D, every DOS seed over a board that reports 133 MHz,
    // and the tails of the command-line tests over that board.
    const fs::path diff = fs::path(argv[1]) / "diff";
    auto bytes = [](const fs::path &p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    std::vector<uint8_t> usual_dos = encode(two(env(std::string(1, '\0'))));
    std::vector<uint8_t> board_133 = encode(behaving({1, 2, 3, 4, 5, 6, 0x01, 8}));
    auto tail = [](const std::string &text, int length = -1) {
        std::vector<uint8_t> t(1, uint8_t(length < 0 ? text.size() : unsigned(length)));
        t.insert(t.end(), text.begin(), text.end());
        return t;
    };
    const std::vector<uint8_t> verbose = tail(" /V\r"), describe = tail(" /D\r");
    for (const auto &e : fs::directory_iterator(chip)) {
        std::vector<uint8_t> b = bytes(e.path());
        b.insert(b.end(), usual_dos.begin(), usual_dos.end());
        save(diff, "chipset-" + e.path().filename().string(), b);
        std::vector<uint8_t> d = b;
        b.insert(b.end(), verbose.begin(), verbose.end());
        save(diff, "chipset-" + e.path().filename().string() + "-v", b);
        d.insert(d.end(), describe.begin(), describe.end());
        save(diff, "chipset-" + e.path().filename().string() + "-d", d);
    }
    const std::pair<const char *, std::vector<uint8_t>> tails[] = {
        {"help", tail(" /?\r")},
        {"help-no-blank", tail("/?\r")},
        {"refused", tail(" foo /X\r")},
        {"long-refused", tail(" 0123456789abcdefghijklmnopqrstuvwxyz\r")},
        {"length-ff", tail(std::string(127, ' '), 0xFF)},
        {"control-bytes", tail(std::string(" \x1b[2J\t\0/v\r", 9))},
        {"describe-over-verbose", tail(" /v/D\r")},
    };
    for (const auto &[name, t] : tails) {
        std::vector<uint8_t> b = board_133;
        b.insert(b.end(), usual_dos.begin(), usual_dos.end());
        b.insert(b.end(), t.begin(), t.end());
        save(diff, std::string("tail-") + name, b);
    }
    for (const auto &e : fs::directory_iterator(dos)) {
        std::vector<uint8_t> b = board_133, d = bytes(e.path());
        b.insert(b.end(), d.begin(), d.end());
        save(diff, "dos-" + e.path().filename().string(), b);
    }

    // fsbcheck: every lspci fixture with the 133 MHz block and the port
    // list that names its controller, every block and port list fixture
    // beside the direct layout, and a live read of each kind.
    const fs::path check = fs::path(argv[1]) / "check", fixtures = FSBCHECK_FIXTURES;
    auto text = [&](const std::string &name) {
        std::vector<uint8_t> b = bytes(fixtures / name);
        return std::string(b.begin(), b.end());
    };
    auto seed = [&](const std::string &name, uint8_t flags, const std::string &lspci, const std::string &block,
                    const std::string &ports) {
        save(check, name, fuzzcheck::encode({flags, text(lspci), block, ports}));
    };
    const std::string ports = text("ioports-smbus.txt"), block = text("block-133.i2c");
    for (const auto &e : fs::directory_iterator(fixtures)) {
        const std::string name = e.path().filename().string();
        if (name.find(".txt") != std::string::npos && name.rfind("ioports", 0) != 0)
            seed("lspci-" + name, fuzzcheck::HAVE_BLOCK | fuzzcheck::HAVE_PORTS, name, block, ports);
        else if (name.rfind("ioports", 0) == 0)
            seed("ports-" + name, fuzzcheck::HAVE_PORTS, "direct.txt", "", text(name));
        else
            seed("block-" + name, fuzzcheck::HAVE_BLOCK, "direct.txt", text(name), "");
    }
    // Every block shape the readers take, from its example.
    for (const auto &e : fs::directory_iterator(fixtures.parent_path() / "shapes")) {
        std::vector<uint8_t> b = bytes(e.path());
        seed("shape-" + e.path().filename().string(), fuzzcheck::HAVE_BLOCK, "direct.txt",
             std::string(b.begin(), b.end()), "");
    }
    const std::string answer = std::string("\x09\x65\xd3\xff\xff\x00\x0f\x01\x0f\x00", 10);
    seed("live-read", fuzzcheck::READ_BLOCK | fuzzcheck::HAVE_PORTS, "direct.txt", answer, ports);
    seed("live-nothing-answers", fuzzcheck::READ_BLOCK | fuzzcheck::NOTHING_ANSWERS, "direct.txt", answer, "");
    seed("live-no-port", fuzzcheck::READ_BLOCK, "nothing.txt", answer, "");
    seed("live-not-root", fuzzcheck::READ_BLOCK | fuzzcheck::OPEN_FAILS, "direct.txt", answer, "");
    seed("live-no-block-reads", fuzzcheck::READ_BLOCK | fuzzcheck::NO_BLOCK_READS, "selector-0.txt", answer, "");
    seed("no-block-stdin", fuzzcheck::LSPCI_ON_STDIN, "selector-1.txt", "", "");
    // The direct read: the controller's reads as the probe's conversation
    // with a 3-byte block gets them (idle, ready, count, and per byte ready,
    // the byte, not finished or finished), under the base's own function.
    seed("direct-read", fuzzcheck::READ_BLOCK | fuzzcheck::HAVE_BLOCK | fuzzcheck::HAVE_PORTS, "direct.txt",
         std::string("\x00\xc1\x03\xc1\xb0\xc1\xc1\xb1\xc1\xc1\xb2\x42", 12),
         "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n");
    return 0;
}
