// fsbcheck over a variant of the system's code with a layout of its own
// (tests/check/other-layout: the selector's last entry names device 12):
// fsbcheck reads, compares and names the function that discovery reads
// with no edit of its own, for it has no list of functions but the
// probe's run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "check/board.h"
#include "tests/check/run.h"

namespace fs = std::filesystem;
using namespace checkrun;

namespace {

const unsigned DEVICE_12 = 0x0C << 3;

// A board of the variant's layout: device 3 another controller than the
// one the probe knows, device 7's selector 3, device 12's register 0xE2
// reading 0x5001 (base 5000); its sysfs tree and port list under `root`.
std::vector<check::PciFunction> board_at(const fs::path &root)
{
    std::vector<check::PciFunction> f = {{0x00, 0, std::vector<uint8_t>(256, 0)},
                                         {0x03, 0, std::vector<uint8_t>(256, 0)},
                                         {0x07, 0, std::vector<uint8_t>(256, 0)},
                                         {0x0C, 0, std::vector<uint8_t>(256, 0)}};
    for (auto &fn : f)
        fn.bytes[0] = 0x34, fn.bytes[1] = 0x12, fn.bytes[2] = fn.dev;
    f[1].bytes[2] = 0x74, f[1].bytes[3] = 0x30;
    f[2].bytes[0x72] = 3 << 2;
    f[3].bytes[0x0B] = 0x0C, f[3].bytes[0x0A] = 0x05; // an SMBus controller
    f[3].bytes[0xE2] = 0x01, f[3].bytes[0xE3] = 0x50;
    fs::remove_all(root);
    write_sysfs(root, f);
    fs::create_directories(root / "proc");
    std::ofstream(root / "proc/ioports") << "0cf8-0cff : PCI conf1\n0d00-ffff : PCI Bus 0000:00\n"
                                            "  5000-501f : 0000:00:0c.0\n    5000-501f : xyz-smb\n";
    return f;
}

TEST(FsbcheckLayout, AFunctionOnlyTheVariantsDiscoveryReadsIsReadAndCompared)
{
    const fs::path root = fs::temp_directory_path() / ("fsbcheck-layout-" + std::to_string(::getpid()));
    const std::vector<check::PciFunction> functions = board_at(root);
    // The variant is built: its discovery reads device 12, which no
    // fixture holds.
    const std::vector<unsigned> read = check::functions_read(functions);
    ASSERT_NE(std::find(read.begin(), read.end(), DEVICE_12), read.end())
        << "the variant's discovery does not read 00:0c.0: it was built from the release's hw/pci.cpp";
    for (const auto &e : fs::directory_iterator(FIXTURES))
        ASSERT_EQ(fixture(e.path().filename()).find("\n00:0c.0"), std::string::npos) << e.path();

    check::System sys = nowhere();
    sys.root = root;
    // This machine's own sysfs: device 12 read, and named in the discovery.
    Result own = run_args({}, "", sys);
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_NE(one_line(own.out).find("register 0xE2 of 00:0c.0 reads 0x5001"), std::string::npos) << own.out;
    // A dump of this machine is its board: device 12 compared, and this
    // machine's port list counts for it.
    const std::string dump = saved(lspci_of_tree(root), "layout-dump");
    Result same = run_args({"--lspci", dump}, "", sys);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    // Device 12 changed in sysfs alone: the dump is another board's, and
    // this machine's port list says nothing of it.
    check::PciFunction changed = functions[3];
    changed.bytes[0x40] ^= 0xFF;
    write_sysfs(root, {changed});
    Result other = run_args({"--lspci", dump}, "", sys);
    EXPECT_EQ(other.status, 4) << other.out << other.err;
    EXPECT_NE(one_line(other.out).find("this machine is not the board"), std::string::npos) << other.out;
    fs::remove_all(root);
}

} // namespace
