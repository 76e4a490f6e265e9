// fsbcheck on the board itself: the PCI functions from sysfs, the port
// list from /proc, and --read-block through the i2c-dev face, over a fake
// sysfs tree and a fake adapter that records every call made of it.
#include <gtest/gtest.h>
#include <csignal>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/sim/machine.h"
#include "tests/check/run.h"
#include "tests/host/pattern.h"

namespace fs = std::filesystem;
using namespace checkrun;

namespace {

// One adapter's device node as i2c-dev answers, and the clock generator
// behind it.
struct Adapter {
    // Zero lets the open succeed; a negative errno is handed back in place of a descriptor.
    // -ENOENT also makes the node lookup report a missing node, so fsbcheck stops before it opens
    // anything and the call list stays empty, while -ENXIO, -ENODEV, -EACCES and -EPERM leave the
    // node in place and show up only once the open is tried and recorded.
    int open_error = 0;                        // -ENOENT, -EACCES, ...
    // Its node as stat shows it: i2c-dev's 89 and the bus's number, unless
    // a case makes it another device's.
    check::System::Node node{0, true, 89, ~0u};
    // I2C_FUNC_SMBUS_BLOCK_DATA is the read bit and the write bit together. A case that leaves
    // just the write bit must be refused, which a test for "any block bit" would miss.
    unsigned long funcs = I2C_FUNC_SMBUS_BLOCK_DATA | I2C_FUNC_SMBUS_BYTE_DATA;
    // Returned by I2C_SLAVE after the request is recorded, so a refused address still shows as
    // "slave 69", with no transaction after it.
    int slave_error = 0;                       // -EBUSY: a driver holds the address
    // Returned in place of the data, which then stays untouched. The value decides the wording:
    // -ENXIO and -EREMOTEIO count as silence at the address, while -EPROTO and -EOPNOTSUPP are
    // reported as a failure that is not silence.
    int read_error = 0;                        // -ENXIO: nothing answers
    // Byte 6 decides the outcome: here it is 01, which the tests expect as 133MHz, and 00 there
    // gives 100MHz. Keep a block to 32 bytes, the SMBus limit: the fake copies it in after the
    // count byte without a bound of its own.
    std::vector<uint8_t> block = {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F, 0x00};
    // As the 0x1563 controller's driver: the bytes after the count, never
    // the count; the kernel's own buffer, zero, is what user space gets.
    bool no_count = false;
};

// The board that fsbcheck sees: a sysfs and /proc tree under `root`, plus the state behind each
// system call. The callbacks made by system() capture this object's address, so it must stay where
// it is and outlive each run; board() hands it out through a unique_ptr for that reason. Tests set
// the error fields before a run and read the recorded calls after it.
struct Fake {
    fs::path root;
    std::map<unsigned, Adapter> adapters; // by bus number
    // Paths are stored without the temporary root, so an open reads "open /dev/i2c-0" in each run.
    // Tests compare the whole list, so an extra request fails them as surely as a missing one. The
    // ioperm requests land here too; the port accesses go to `ports`.
    std::vector<std::string> calls;       // every open and ioctl, in order
    // Raised by a successful open alone and lowered by each close, so zero after a run means that
    // each descriptor was given back, on the failing paths too.
    int open_fds = 0;
    sim::Smbus controller;                // the direct read's: a working one at 5000
    int ioperm_error = 0;
    // One port access of the direct read. For a read, `value` is the byte handed back, which is
    // 0xFF where the simulated controller does not claim the port.
    struct Access {
        char rw;
        uint16_t port;
        uint8_t value;
    };
    std::vector<Access> ports; // every port access of the direct read
    // The kernel's driver unbound and bound through sysfs, as the writes
    // to its unbind and bind files do; a bind that fails.
    std::vector<std::string> binds;
    // Negative errnos for the sysfs writes, zero for success. The attempt is recorded in `binds`
    // either way, so a test can tell a bind that failed from one that was not tried.
    int bind_error = 0, unbind_error = 0;
    // Must stay zero over a direct read: a port driven while the driver's link exists would mean
    // that two parties use the controller at once.
    size_t accesses_while_bound = 0;
    // A signal raised at the direct read's Nth port access (0: none).
    int signal = 0;
    // Counted from 1, since an access is added to `ports` before accessed() compares the size: 40
    // raises the signal during the fortieth access.
    size_t signal_at = 0;
    // The three values are an error (0 or a negative errno), whether the log reaches back to the
    // boot, and its lines. With this default the decoding bit counts as the firmware's, so tests
    // that are not about the log get a firm verdict.
    check::System::KernelLog log{0, true, {"Linux version 6.1.0"}}; // from the boot, no driver's word
    ~Fake() { fs::remove_all(root); }
    // The link itself is the bound state: present means bound, absent means unbound. No flag
    // mirrors it, so the fake's bind and unbind, the access count and fsbcheck's own look at sysfs
    // cannot drift apart.
    fs::path link() const { return root / "sys/bus/pci/devices/0000:00:03.0/driver"; }
    // Call it after the access has been added to `ports`, because the signal's position is taken
    // from the size. The size passes a given value once, so the signal is raised at most once in a
    // run. raise() acts on the calling thread: a blocked signal stays pending, an unblocked one is
    // handled before raise() returns.
    void accessed()
    {
        accesses_while_bound += fs::is_symlink(link());
        if (signal && ports.size() == signal_at)
            raise(signal);
    }

    // Builds the set of callbacks that takes the place of the operating system. They read the
    // fake's fields when called, not when built, so a field changed after system() still takes
    // effect. Each call gives a new set over the same state, so records from several runs on one
    // fake add up.
    check::System system()
    {
        check::System s;
        s.root = root.string();
        s.open = [this](const std::string &path) {
            calls.push_back("open " + path.substr(root.string().size()));
            // The bus number is what follows the last dash: "/dev/i2c-7" gives 7. It has to be the
            // last one, because the temporary root in front has dashes of its own.
            unsigned bus = unsigned(std::stoul(path.substr(path.rfind('-') + 1)));
            auto it = adapters.find(bus);
            if (it == adapters.end())
                return -ENOENT;
            if (it->second.open_error)
                return it->second.open_error;
            // Counted only past both error returns. The descriptor is 100 plus the bus number, so
            // i2c-4 gets 104 and the ioctl below finds the adapter again by taking 100 off, with
            // no table of open files.
            open_fds++;
            return int(100 + bus);
        };
        s.ioctl = [this](int fd, unsigned long request, void *arg) {
            Adapter &a = adapters.at(unsigned(fd - 100));
            char buf[96];
            if (request == I2C_FUNCS) {
                calls.push_back("funcs");
                *static_cast<unsigned long *>(arg) = a.funcs;
                return 0;
            }
            if (request == I2C_SLAVE) {
                // I2C_SLAVE carries the address in the argument itself, not behind a pointer, so
                // the pointer's value is printed: 0x69 gives "slave 69".
                snprintf(buf, sizeof buf, "slave %02lx", reinterpret_cast<uintptr_t>(arg));
                calls.push_back(buf);
                return a.slave_error;
            }
            if (request == I2C_SMBUS) {
                auto *args = static_cast<i2c_smbus_ioctl_data *>(arg);
                // Direction, command and size are all written out, so a write, another command
                // byte or another kind of transaction changes the text. An SMBus block read of
                // command 0 gives "smbus read command 00 size 5", 5 being the kernel's
                // I2C_SMBUS_BLOCK_DATA.
                snprintf(buf, sizeof buf, "smbus %s command %02x size %u", args->read_write ? "read" : "write",
                         args->command, args->size);
                calls.push_back(buf);
                if (a.read_error)
                    return a.read_error;
                // The whole buffer is cleared first, so what lies past the copied bytes is zero
                // and not the caller's leftovers. The cases without a count depend on it: a
                // non-zero byte must be one that the driver read.
                std::fill(args->data->block, args->data->block + sizeof args->data->block, 0);
                // The kernel's layout has the count at index 0 and the data from index 1. With
                // `no_count` the data still arrives, but under a count of 0.
                args->data->block[0] = a.no_count ? 0 : uint8_t(a.block.size());
                std::copy(a.block.begin(), a.block.end(), args->data->block + 1);
                return 0;
            }
            // A request that is not modelled is recorded before it is refused, so it breaks the
            // comparison of `calls` even if fsbcheck ignores the error.
            calls.push_back("ioctl " + std::to_string(request));
            return -ENOTTY;
        };
        s.close = [this](int) { open_fds--; };
        s.node = [this](const std::string &path) {
            unsigned bus = unsigned(std::stoul(path.substr(path.rfind('-') + 1)));
            auto it = adapters.find(bus);
            // An adapter whose open gives -ENOENT has no node here either, so the two views of
            // /dev agree.
            if (it == adapters.end() || it->second.open_error == -ENOENT)
                return check::System::Node{-ENOENT};
            // A copy is changed, so the marker ~0u stays in the stored adapter for the next query.
            check::System::Node n = it->second.node;
            if (n.minor == ~0u)
                n.minor = bus;
            return n;
        };
        // The board's controller itself, for the direct read: a working
        // one over the simulated PC, every access recorded.
        s.ioperm = [this](unsigned from, unsigned count) {
            // The range is written in decimal: the controller's eight ports from 0x5000 read
            // "ioperm 20480 8", the delay port 0xEB reads "ioperm 235 1".
            calls.push_back("ioperm " + std::to_string(from) + " " + std::to_string(count));
            return ioperm_error;
        };
        s.inb = [this](uint16_t port) {
            // A port outside the controller reads 0xFF. The access is still recorded, so a test
            // sees a stray read as well as an expected one.
            const uint8_t v = controller.claims(port) ? controller.read(port) : 0xFF;
            ports.push_back({'r', port, v});
            accessed();
            return v;
        };
        s.outb = [this](uint16_t port, uint8_t v) {
            // Only the controller's own ports reach the simulation. A write elsewhere, such as to
            // the delay port 0xEB, has no effect but is recorded all the same.
            if (controller.claims(port))
                controller.write(port, v);
            ports.push_back({'w', port, v});
            accessed();
        };
        s.write = [this](const std::string &path, const std::string &text) {
            const fs::path p = path;
            const std::string driver = p.parent_path().filename().string(), file = p.filename().string();
            // Accepts a write only to a file directly in a driver's folder under this root, and
            // only with the exact text "0000:00:03.0", without a newline. Anything else gives
            // -EINVAL and leaves no entry in `binds`, so a wrong path or function shows up as a
            // missing entry.
            if (p.parent_path().parent_path() != root / "sys/bus/pci/drivers" || text != "0000:00:03.0")
                return -EINVAL;
            // Recorded before success is decided, so a refused unbind and a failed bind both
            // appear.
            binds.push_back(file + " " + driver);
            if (file == "unbind" && unbind_error)
                return unbind_error;
            // Unbinding works only through the folder of the driver that is bound: the link's
            // target name must equal the folder written to. Removing the link is what makes later
            // port accesses count as made with no driver bound.
            if (file == "unbind" && fs::is_symlink(link()) && fs::read_symlink(link()).filename() == driver)
                return fs::remove(link()), 0;
            // Binding puts back the link that the unbind removed, and fails if one is already
            // there.
            if (file == "bind" && !bind_error && !fs::is_symlink(link()))
                return fs::create_symlink(root / "sys/bus/pci/drivers" / driver, link()), 0;
            // Reached when nothing above applied: a bind told to fail gives its own error; the
            // rest, such as an unbind where no driver is bound, gives -ENODEV.
            return file == "bind" && bind_error ? bind_error : -ENODEV;
        };
        s.kernel_log = [this] { return log; };
        return s;
    }
};

void write_file(const fs::path &p, const std::string &bytes)
{
    // Parents are made as needed and an existing file is replaced whole, so a test can call this
    // again on a path that board() has already written. The stream is a temporary, so the bytes
    // are in the file when the function returns.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Adapter i2c-N under PCI function `function` ("0000:00:03.0"), named
// `name`, with its i2c-dev node, and a working clock generator behind it.
void add_adapter(Fake &f, const std::string &function, unsigned n, const std::string &name)
{
    // An adapter is seen from three sides, and they must agree: its folder under the PCI function
    // says whom it belongs to, its name is what reports print, and its i2c-dev entry gives the
    // number that the node is checked against. That last file also creates sys/class/i2c-dev, so a
    // board without adapters looks as if i2c-dev were not loaded.
    const std::string adapter = "i2c-" + std::to_string(n);
    fs::create_directories(f.root / "sys/bus/pci/devices" / function / adapter);
    write_file(f.root / "sys/bus/i2c/devices" / adapter / "name", name + "\n");
    write_file(f.root / "sys/class/i2c-dev" / adapter / "dev", "89:" + std::to_string(n) + "\n");
    // Replaces whatever was stored for this number by a working adapter, so faults must be set
    // after this call.
    f.adapters[n] = Adapter{};
}

// A board as sysfs shows it to root: device 3 with ID 0x1563 and its
// register 0x80 set to `reg80`, an adapter i2c-N under it for each of
// `buses`, and the kernel's port list.
std::unique_ptr<Fake> board(uint16_t reg80, std::vector<unsigned> buses)
{
    // On the heap, so that the address captured by the callbacks holds when the board is handed to
    // the test.
    auto f = std::make_unique<Fake>();
    // The process number and the test's name keep tests that run side by side apart. Two boards
    // within one test share the folder, so one must be gone before the next is made: the second
    // would wipe the first's tree, and the first's destructor the second's. Loops and inner blocks
    // see to that.
    f->root = fs::temp_directory_path() / ("fsbcheck-live-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended without its destructors may have left under the same name.
    fs::remove_all(f->root);
    std::string config(256, '\0');
    // PCI stores its IDs low byte first: 63 15 at offset 2 is device ID 0x1563, and 34 12 in front
    // of it is the vendor ID 0x1234.
    config[0] = 0x34, config[1] = 0x12, config[2] = 0x63, config[3] = 0x15;
    // Low byte first again: 0x5003 is stored as 03 50. The upper part gives base 5000, bit 0 is
    // I/O decoding and bit 1 host enable, so 0x5003 has both on and 0x5002 has decoding off.
    config[0x80] = char(reg80 & 0xFF), config[0x81] = char(reg80 >> 8);
    config[0x0A] = 0x05, config[0x0B] = 0x0C; // an SMBus controller
    const fs::path dev3 = f->root / "sys/bus/pci/devices/0000:00:03.0";
    write_file(dev3 / "config", config);
    std::string bridge(256, '\0');
    bridge[0] = 0x34, bridge[1] = 0x12, bridge[2] = 0x00, bridge[3] = 0x06, bridge[0x0B] = 0x06;
    write_file(f->root / "sys/bus/pci/devices/0000:00:00.0/config", bridge);
    for (unsigned n : buses)
        add_adapter(*f, "0000:00:03.0", n, "SMBus adapter at 5000");
    // The indentation carries the meaning: each step inwards is a range inside the one above. Here
    // the function holds 5000-501f and a driver has claimed it within, which makes the ports an
    // SMBus controller's in use. Without the last line they count as unclaimed and the verdict
    // changes.
    write_file(f->root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n"
                                         "    5000-501f : smbus_host\n");
    return f;
}

// The fake board's configuration space as lspci -xxx prints it, root's.
std::string dump_of(const Fake &f)
{
    // Made from the tree as it stands, so the dump equals sysfs only if it is taken after the last
    // change to a config file.
    return lspci_of_tree(f.root);
}

// The board's second layout: device 3 not the controller the probe knows,
// device 7's selector naming device 17, whose register 0xE2 gives base
// 6C00; adapters i2c-N for `buses` under 00:11.0, and one more, i2c-0,
// under device 3, which the probe does not drive.
void second_layout(Fake &f, std::vector<unsigned> buses)
{
    // Call it on a board that board() has made: it replaces device 3's configuration and the port
    // list, and adds devices 7 and 17. Adapter numbers in `buses` should not include 0, which is
    // taken by the adapter under device 3.
    std::string dev3(256, '\0'), dev7(256, '\0'), dev17(256, '\0');
    dev3[0] = 0x34, dev3[1] = 0x12, dev3[2] = 0x74, dev3[3] = 0x30; // not the ID the probe knows
    // 0xF3 is 1111 0011: bits 3-2 are 00 and the other bits are set, so the selector is found only
    // if the rest of the byte is masked off.
    dev7[0] = 0x34, dev7[1] = 0x12, dev7[0x72] = char(0xF3);        // bits 3-2 00: device 17
    // Bytes 01 6C make the register 0x6C01; with its lowest bit dropped the base is 0x6C00, the
    // start of the range in the port list below.
    dev17[0] = 0x34, dev17[1] = 0x12, dev17[0xE2] = 0x01, dev17[0xE3] = 0x6C;
    dev17[0x0A] = 0x05, dev17[0x0B] = 0x0C;                         // an SMBus controller
    const fs::path pci = f.root / "sys/bus/pci/devices";
    write_file(pci / "0000:00:03.0/config", dev3);
    write_file(pci / "0000:00:07.0/config", dev7);
    write_file(pci / "0000:00:11.0/config", dev17);
    // The adapter i2c-0 under device 3 is the wrong answer on offer: code that took the first
    // adapter, or the one under device 3, would read on it and be caught by the recorded open.
    std::vector<std::pair<std::string, unsigned>> where = {{"0000:00:03.0", 0u}};
    for (unsigned n : buses)
        where.push_back({"0000:00:11.0", n});
    for (const auto &[function, n] : where)
        add_adapter(f, function, n, "SMBus adapter");
    write_file(f.root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  6c00-6c0f : 0000:00:11.0\n"
                                        "    6c00-6c0f : smbus_host\n");
}

Result live(Fake &f, std::vector<std::string> args)
{
    // Each run gets new callbacks over the same fake, so `calls`, `ports` and `binds` keep growing
    // over several runs in one test. Compare them before running again.
    return run_args(std::move(args), "", f.system());
}

// The whole of an allowed read: open the node, ask what the adapter can do, set the address, make
// one block read. Nothing may come between or after.
const std::vector<std::string> ONE_READ = {"open /dev/i2c-0", "funcs", "slave 69", "smbus read command 00 size 5"};

TEST(FsbcheckLive, ReadsTheBlockOnTheAdapterOfTheBaseFunctionAndNothingElse)
{
    auto f = board(0x5003, {0});
    Result r = live(*f, {"--read-block"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(f->calls, ONE_READ) << "the probe's one transaction, and nothing more";
    EXPECT_EQ(f->open_fds, 0) << "the device was not closed";
    EXPECT_NE(r.out.find("What FSBPROBE.COM would do on this board (/sys/bus/pci/devices)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the block read at 0x69 on i2c-0 (SMBus adapter at 5000) holds 9 bytes\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FSBPROBE would print \"CPU FSB = 133MHz\", end with exit status 2 and set MBCLK=133MHz"),
              std::string::npos)
        << r.out;
    // Shows that the port list is taken from under the fake root: the machine that runs the test
    // would have a list of its own.
    EXPECT_NE(r.out.find("the kernel lists these ports as an SMBus controller's"), std::string::npos)
        << "the port list under the root was not read:\n" << r.out;
}

// Each way the read can fail to be made: status 2 and one line that says
// what to do, or, when nothing answers, the outcome the probe would have.
TEST(FsbcheckLive, EachWayTheReadFails)
{
    // One run and what it must say. The table pairs each fault with the last step fsbcheck may
    // reach, so `calls` tells not only that it gave up but how early.
    struct Case {
        const char *what;
        std::vector<unsigned> buses;
        // A plain function pointer, so the lambdas in the table capture nothing and work on the
        // fake they are given. Null leaves the board as built.
        void (*spoil)(Fake &);
        std::vector<std::string> args;
        int status;
        // With status 2 this is the entire text on the error stream; otherwise it is a passage
        // that must occur in the report, compared after one_line has been applied to both. "OWN"
        // stands for the path of the dump saved for the case.
        std::string says;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"no adapter on the function", {}, nullptr, {"--read-block"}, 2,
         "fsbcheck: no SMBus adapter of the kernel sits on 00:03.0, the function whose register gives the base (its "
         "driver not loaded?); name the adapter with --bus N (i2cdetect -l lists them), or give a block file: "
         "--block FILE\n",
         {}},
        {"two adapters on the function", {0, 1}, nullptr, {"--read-block"}, 2,
         "fsbcheck: 00:03.0 carries 2 adapters (i2c-0, i2c-1); name the one to read on with --bus N\n", {}},
        {"--bus names another", {0, 1}, nullptr, {"--read-block", "--bus", "1"}, 0,
         "the block read at 0x69 on i2c-1 (SMBus adapter at 5000) holds 9 bytes",
         {"open /dev/i2c-1", "funcs", "slave 69", "smbus read command 00 size 5"}},
        {"i2c-dev not loaded", {0}, [](Fake &f) { fs::remove_all(f.root / "sys/class/i2c-dev"); }, {"--read-block"},
         2,
         "fsbcheck: the kernel's i2c-dev module is not loaded (no /sys/class/i2c-dev), so there is no /dev/i2c-0 to "
         "read on; load it with sudo modprobe i2c-dev, and run again\n",
         {}},
        {"--bus names no adapter there is", {0}, nullptr, {"--read-block", "--bus", "5"}, 2,
         "fsbcheck: there is no adapter i2c-5 here: the kernel has i2c-0 (SMBus adapter at 5000); name one of them "
         "with --bus N\n",
         {}},
        {"--bus names an adapter where there is none", {}, nullptr, {"--read-block", "--bus", "0"}, 2,
         "fsbcheck: there is no adapter i2c-0 here: the kernel has none (is the SMBus controller's driver loaded?); "
         "and the kernel's i2c-dev module is not loaded either (sudo modprobe i2c-dev)\n",
         {}},
        {"--bus names an adapter where there is none, i2c-dev loaded", {},
         [](Fake &f) { fs::create_directories(f.root / "sys/class/i2c-dev"); }, {"--read-block", "--bus", "0"}, 2,
         "fsbcheck: there is no adapter i2c-0 here: the kernel has none (is the SMBus controller's driver loaded?)\n",
         {}},
        {"no device node", {0}, [](Fake &f) { f.adapters[0].open_error = -ENOENT; }, {"--read-block"}, 2,
         "fsbcheck: /dev/i2c-0 is missing, though i2c-dev is loaded and i2c-0 is there (no devtmpfs or udev to make "
         "it?); make it with sudo mknod /dev/i2c-0 c 89 0, and run again\n",
         {}},
        // The node is the adapter's, or it is not opened at all.
        {"the node of another adapter", {0}, [](Fake &f) { f.adapters[0].node.minor = 1; }, {"--read-block"}, 2,
         "fsbcheck: /dev/i2c-0 is the character device 89:1, where i2c-dev gives i2c-0 as 89:0: it is not that "
         "adapter's node (made by hand, or left by an earlier boot's numbering), and a read there would go "
         "elsewhere; remove it and make the right one: sudo rm /dev/i2c-0, then sudo mknod /dev/i2c-0 c 89 0\n",
         {}},
        {"a node of another driver", {0}, [](Fake &f) { f.adapters[0].node.major = 4; }, {"--read-block"}, 2,
         "fsbcheck: /dev/i2c-0 is the character device 4:0, where i2c-dev gives i2c-0 as 89:0: it is not that adapter's node (made by hand, or left by an earlier boot's numbering), and a read there would go "
         "elsewhere; remove it and make the right one: sudo rm /dev/i2c-0, then sudo mknod /dev/i2c-0 c 89 0\n", {}},
        {"a node that is a plain file", {0}, [](Fake &f) { f.adapters[0].node.character = false; }, {"--read-block"}, 2,
         "fsbcheck: /dev/i2c-0 is no character device, where i2c-dev gives i2c-0 as 89:0: it is not that adapter's node (made by hand, or left by an earlier boot's numbering), and a read there would go "
         "elsewhere; remove it and make the right one: sudo rm /dev/i2c-0, then sudo mknod /dev/i2c-0 c 89 0\n", {}},
        {"i2c-dev gives no number", {0}, [](Fake &f) { fs::remove(f.root / "sys/class/i2c-dev/i2c-0/dev"); },
         {"--read-block"}, 2,
         "fsbcheck: i2c-dev gives no device number for i2c-0 (no /sys/class/i2c-dev/i2c-0/dev), so whether "
         "/dev/i2c-0 is its node cannot be told; load i2c-dev anew: sudo modprobe -r i2c-dev, then sudo modprobe "
         "i2c-dev\n",
         {}},
        {"a stale node", {0}, [](Fake &f) { f.adapters[0].open_error = -ENXIO; }, {"--read-block"}, 2,
         "fsbcheck: cannot open /dev/i2c-0: No such device or address; it is a stale node, with no adapter behind it "
         "(left by hand, by an unloaded i2c-dev, or by an adapter that has gone); remove it and load i2c-dev anew: "
         "sudo rm /dev/i2c-0, then sudo modprobe -r i2c-dev, then sudo modprobe i2c-dev\n",
         {"open /dev/i2c-0"}},
        {"a stale node (ENODEV)", {0}, [](Fake &f) { f.adapters[0].open_error = -ENODEV; }, {"--read-block"}, 2,
         "fsbcheck: cannot open /dev/i2c-0: No such device; it is a stale node, with no adapter behind it (left by "
         "hand, by an unloaded i2c-dev, or by an adapter that has gone); remove it and load i2c-dev anew: sudo rm "
         "/dev/i2c-0, then sudo modprobe -r i2c-dev, then sudo modprobe i2c-dev\n",
         {"open /dev/i2c-0"}},
        {"not root", {0}, [](Fake &f) { f.adapters[0].open_error = -EACCES; }, {"--read-block"}, 2,
         "fsbcheck: cannot open /dev/i2c-0: Permission denied; the read needs root: sudo ./fsbcheck --read-block\n",
         {"open /dev/i2c-0"}},
        {"refused by a device cgroup or a security module", {0}, [](Fake &f) { f.adapters[0].open_error = -EPERM; },
         {"--read-block"}, 2,
         "fsbcheck: cannot open /dev/i2c-0: Operation not permitted; the read needs root: sudo ./fsbcheck "
         "--read-block\n",
         {"open /dev/i2c-0"}},
        {"no SMBus block reads", {0}, [](Fake &f) { f.adapters[0].funcs = I2C_FUNC_SMBUS_BYTE_DATA; },
         {"--read-block"}, 2,
         "fsbcheck: i2c-0 cannot make an SMBus block read, the probe's one transaction; name the board's SMBus "
         "adapter with --bus N (i2cdetect -l lists them)\n",
         {"open /dev/i2c-0", "funcs"}},
        {"SMBus block writes but no block reads", {0},
         [](Fake &f) { f.adapters[0].funcs = I2C_FUNC_SMBUS_WRITE_BLOCK_DATA | I2C_FUNC_SMBUS_BYTE_DATA; },
         {"--read-block"}, 2,
         "fsbcheck: i2c-0 cannot make an SMBus block read, the probe's one transaction; name the board's SMBus "
         "adapter with --bus N (i2cdetect -l lists them)\n",
         {"open /dev/i2c-0", "funcs"}},
        {"a driver holds 0x69", {0}, [](Fake &f) { f.adapters[0].slave_error = -EBUSY; }, {"--read-block"}, 2,
         "fsbcheck: a kernel driver holds address 0x69 on i2c-0, and fsbcheck does not take it from it; read the "
         "block with that driver unbound, or give a block file\n",
         {"open /dev/i2c-0", "funcs", "slave 69"}},
        {"nothing answers at 0x69", {0}, [](Fake &f) { f.adapters[0].read_error = -ENXIO; }, {"--read-block"}, 0,
         "  the block read at 0x69 on i2c-0 (SMBus adapter at 5000) failed (No such device or address): nothing "
         "answers there, and the probe would get no block either\n"
         "  FSBPROBE would print \"CPU FSB = Unknow !\", end with exit status 0 and set MBCLK=Unknow\n",
         ONE_READ},
        {"nothing answers at 0x69, in the other word some drivers give", {0},
         [](Fake &f) { f.adapters[0].read_error = -EREMOTEIO; }, {"--read-block"}, 0,
         "failed (Remote I/O error): nothing answers there, and the probe would get no block either", ONE_READ},
        {"an adapter named with escape codes", {0},
         [](Fake &f) { write_file(f.root / "sys/bus/i2c/devices/i2c-0/name", "SMBus\x1b[2Jat 5000\n"); },
         {"--read-block"}, 0, "on i2c-0 (SMBus\\x1B[2Jat 5000) holds 9 bytes", ONE_READ},
        {"something answered, but the read failed", {0}, [](Fake &f) { f.adapters[0].read_error = -EPROTO; },
         {"--read-block"}, 0,
         "the block read at 0x69 on i2c-0 (SMBus adapter at 5000) failed (Protocol error), which is not silence at "
         "0x69: something may answer there, but no block came, and the outcome is the one the probe gives without a "
         "block FSBPROBE would print \"CPU FSB = Unknow !\", end with exit status 0 and set MBCLK=Unknow\n",
         ONE_READ},
        {"the driver cannot make it after all", {0}, [](Fake &f) { f.adapters[0].read_error = -EOPNOTSUPP; },
         {"--read-block"}, 0, "failed (Operation not supported), which is not silence at 0x69", ONE_READ},
        {"a full block of 32 bytes", {0},
         [](Fake &f) {
             // 32 bytes is the longest block SMBus allows. Byte 6 is then set to 00, so 100MHz in
             // the report shows that it is still taken from the right place in a full block.
             f.adapters[0].block.assign(32, 0x5A);
             f.adapters[0].block[6] = 0x00;
         },
         {"--read-block"}, 0,
         "holds 32 bytes\n  FSBPROBE would print \"CPU FSB = 100MHz\", end with exit status 1 and set MBCLK=100MHz\n",
         ONE_READ},
        {"another board's dump", {0}, nullptr, {"--read-block", "--lspci", FIXTURES + "/direct.txt"}, 2,
         "fsbcheck: --read-block reads this machine's SMBus, and this machine is not the board of " + FIXTURES +
             "/direct.txt: its PCI configuration space is not the dump's; read the block on the board itself (sudo "
             "./fsbcheck --read-block there), or give its block file with --block FILE\n",
         {}},
        {"another board's dump, its bus named", {0}, nullptr,
         {"--read-block", "--lspci", FIXTURES + "/direct.txt", "--bus", "0"}, 2,
         "fsbcheck: --read-block reads this machine's SMBus, and this machine is not the board of " + FIXTURES +
             "/direct.txt: its PCI configuration space is not the dump's; read the block on the board itself (sudo "
             "./fsbcheck --read-block there), or give its block file with --block FILE\n",
         {}},
        {"this machine's own dump", {0}, nullptr, {"--read-block", "--lspci", "OWN"}, 0,
         "FSBPROBE would print \"CPU FSB = 133MHz\"", ONE_READ},
        {"not root, the advice repeating the command line", {0}, [](Fake &f) { f.adapters[0].open_error = -EACCES; },
         {"--read-block", "--json", "--lspci=OWN"}, 2,
         "fsbcheck: cannot open /dev/i2c-0: Permission denied; the read needs root: sudo ./fsbcheck --read-block "
         "--json --lspci OWN\n",
         {"open /dev/i2c-0"}},
        {"a block file as well", {0}, nullptr, {"--read-block", "--block", FIXTURES + "/block-133.i2c"}, 2,
         "fsbcheck: --block FILE and --read-block: give the block one way, not both\n", {}},
    };
    for (const Case &c : cases) {
        auto f = board(0x5003, c.buses);
        if (c.spoil)
            c.spoil(*f);
        // Taken after the case has changed the board, so that the dump and sysfs agree and the run
        // counts as this machine's own.
        const std::string own = saved(dump_of(*f), "own");
        std::vector<std::string> args = c.args;
        // Puts the saved dump's path where the table says OWN, also inside "--lspci=OWN". The
        // search starts again from the front each time, so it ends only if the path itself does
        // not contain OWN.
        for (std::string &a : args)
            for (size_t p; (p = a.find("OWN")) != std::string::npos;)
                a.replace(p, 3, own);
        Result r = live(*f, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        std::string text = c.status == 2 ? r.err : r.out;
        // The reverse step: the path goes back to OWN, so the expected text does not depend on
        // where the temporary file lies.
        for (size_t p; (p = text.find(own)) != std::string::npos;)
            text.replace(p, own.size(), "OWN");
        // With --json a refusal is printed on the output stream as part of the JSON. The ten
        // characters "fsbcheck: " are skipped and the next 60 compared, which for the case with
        // this option end before the dump's path begins.
        if (std::find(args.begin(), args.end(), "--json") != args.end()) {
            EXPECT_NE(r.out.find(one_line(c.says).substr(10, 60)), std::string::npos) << c.what << "\n" << r.out;
        } else if (c.status == 2) {
            EXPECT_EQ(text, c.says) << c.what;
            EXPECT_EQ(r.out, "") << c.what << ": a result printed beside the complaint";
        } else {
            EXPECT_NE(one_line(text).find(one_line(c.says)), std::string::npos)
                << c.what << ": no\n" << c.says << "\nin\n" << text;
        }
        // Must come before the comparison with --json below, because that runs on the same fake
        // and adds its own requests to the list.
        EXPECT_EQ(f->calls, c.calls) << c.what;
        EXPECT_EQ(f->open_fds, 0) << c.what << ": the device was not closed";
        // The same run again, with --json: what it says is the text's.
        if (std::find(args.begin(), args.end(), "--json") == args.end()) {
            // A case that already asks for JSON has no text run to compare with, so it is left
            // out.
            EXPECT_EQ(json_disagrees(args, r, f->system()), "") << c.what;
        }
    }
}

// Where the probe would touch no controller port, fsbcheck touches no bus
// either.
TEST(FsbcheckLive, NoReadWhereTheProbeWouldTouchNoPort)
{
    for (uint16_t reg80 : {0x0000, 0xFFFF}) { // no base; nothing answers
        auto f = board(reg80, {0});
        // Tried with and without --bus, since naming an adapter must not get round the rule that
        // nothing is read where the probe would drive nothing.
        for (auto args : {std::vector<std::string>{"--read-block"}, {"--read-block", "--bus", "0"}}) {
            Result r = live(*f, args);
            EXPECT_EQ(r.status, 3) << reg80 << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find("--read-block: nothing read, since the probe would touch no controller port here"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(f->calls, std::vector<std::string>{}) << reg80 << ": the bus was touched";
        }
    }
}

// Without a block, on the board itself, the commands name its adapter.
TEST(FsbcheckLive, WithoutABlockTheCommandsNameTheBoardsBus)
{
    auto f = board(0x5003, {});
    // Bus 7 sits on 00:11.0 and bus 0 on device 3, so a 7 in the suggested commands can come only
    // from the function that gives the base.
    second_layout(*f, {7});
    Result r = live(*f, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Read the block with one of these:\n"
                         "    on the board:\n      sudo ./fsbcheck --read-block\n"
                         "    i2c-tools 4.3 and later:\n      sudo i2cget -y 7 0x69 0x00 s > block.txt 2>&1\n"
                         "    before 4.4:\n      sudo i2cdump -y 7 0x69 s > block.txt 2>&1\n"),
              std::string::npos)
        << r.out;
    // BUS is the placeholder printed when the adapter is not known; here it is known, so it must
    // appear nowhere.
    EXPECT_EQ(r.out.find("BUS"), std::string::npos) << r.out;
    EXPECT_EQ(f->calls, std::vector<std::string>{}) << "the bus was touched without --read-block";
}

// The second layout on the board itself: device 7's selector names device
// 17, whose register 0xE2 gives the base. fsbcheck reads 00:11.0 and reads
// the block on the adapter the kernel binds to it, and to no other.
TEST(FsbcheckLive, TheSecondLayoutIsReadOnTheFunctionItNames)
{
    auto f = board(0x5003, {});
    second_layout(*f, {4});
    Result r = live(*f, {"--read-block"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The chain in one sentence: selector bits 00 lead to device 17, printed as 11 in hexadecimal,
    // whose register holds 0x6C01 and so gives base 0x6C00. The driver's adapter on that same
    // function, i2c-4, is then the one opened.
    EXPECT_NE(r.out.find("register 0xE2 of 00:11.0 reads 0x6C01: the probe takes base 0x6C00 from it"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the block read at 0x69 on i2c-4 (SMBus adapter) holds 9 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(f->calls, (std::vector<std::string>{"open /dev/i2c-4", "funcs", "slave 69", "smbus read command 00 size 5"}));

    // A second run on the same fake, without a read: the suggested command must name the same
    // adapter that the read used. The recorded calls were compared before this.
    Result without = live(*f, {});
    EXPECT_NE(without.out.find("sudo i2cget -y 4 0x69 0x00 s"), std::string::npos) << without.out;
}

// Device 6, which the selector names with bits 3-2 10, is read from sysfs
// too: its register 0xE2 gives the base, and the read is on its adapter.
TEST(FsbcheckLive, TheSelectorsDevice6IsReadOnTheBoardItself)
{
    auto f = board(0x5003, {});
    second_layout(*f, {});
    std::string dev7(256, '\0'), dev6(256, '\0');
    // 0x08 is 0000 1000, so bits 3-2 are 10. Device 17 is still on the board from the second
    // layout with a register 0xE2 of its own, so reading the wrong function would give 0x6C00 and
    // not 0x0D00.
    dev7[0] = 0x34, dev7[1] = 0x12, dev7[0x72] = 0x08; // bits 3-2 10: device 6
    dev6[0] = 0x34, dev6[1] = 0x12, dev6[0xE2] = 0x01, dev6[0xE3] = 0x0D;
    const fs::path pci = f->root / "sys/bus/pci/devices";
    write_file(pci / "0000:00:07.0/config", dev7);
    write_file(pci / "0000:00:06.0/config", dev6);
    add_adapter(*f, "0000:00:06.0", 3, "SMBus adapter");
    // The base lies on the very first port of the bus's window, 0d00, so a lookup that left out a
    // range's first port would lose the owner here.
    write_file(f->root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  0d00-0d0f : 0000:00:06.0\n"
                                         "    0d00-0d0f : xyz-smb\n");
    Result r = live(*f, {"--read-block"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("register 0xE2 of 00:06.0 reads 0x0D01: the probe takes base 0x0D00 from it"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the block read at 0x69 on i2c-3 (SMBus adapter) holds 9 bytes"), std::string::npos) << r.out;
}

// The commands a report suggests name the board's adapter only where the
// board is this machine and the kernel binds one adapter to the function:
// never this machine's for another board's dump, and neither of two.
TEST(FsbcheckLive, TheSuggestedCommandsNameNoAdapterThatIsNotSurelyTheBoards)
{
    struct Case {
        const char *what;
        std::vector<unsigned> buses; // this machine's adapters on 00:11.0, the second layout's base function
        std::vector<std::string> args;
        // The number that the commands must show, or BUS where they must leave it open. A number
        // given with --bus is used as it is, even for another board's dump.
        std::string bus;
        int status; // 4 for another board's dump: this machine's port list is not the board's
    };
    const std::vector<Case> cases = {
        {"this board, one adapter", {7}, {}, "7", 0},
        {"this board, two adapters on the function", {7, 8}, {}, "BUS", 0},
        {"another board's dump, on a machine with an adapter on the same function", {7},
         {"--lspci", FIXTURES + "/selector-0.txt"}, "BUS", 4},
        {"another board's dump, its bus named", {7}, {"--lspci", FIXTURES + "/selector-0.txt", "--bus", "3"}, "3", 4},
    };
    for (const Case &c : cases) {
        auto f = board(0x5003, {});
        // Run on each case's own adapters: with one on 00:11.0 the number is sure, with two it is
        // not. The adapter that the second layout puts on device 3 must not count in either case.
        second_layout(*f, c.buses);
        Result r = live(*f, c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find("    sudo i2cget -y " + c.bus + " 0x69 0x00 s > block.txt 2>&1"), std::string::npos)
            << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("    sudo i2cdump -y " + c.bus + " 0x69 s > block.txt 2>&1"), std::string::npos)
            << c.what << "\n" << r.out;
        // Both sides are truth values, so this checks two things at once: the line on finding the
        // number is there when BUS is printed, and absent when a number is.
        EXPECT_EQ(r.out.find("BUS: the SMBus adapter's number, from i2cdetect -l.") != std::string::npos,
                  c.bus == "BUS")
            << c.what << ": the line that tells how to find BUS\n" << r.out;
        EXPECT_EQ(f->calls, std::vector<std::string>{}) << c.what;
    }
}

// The module --help says the read needs is the one fsbcheck asks for when
// it is not loaded.
TEST(FsbcheckLive, TheHelpNamesTheModuleTheReadAsksFor)
{
    const std::string help = one_line(fsbcheck({"--help"}).out);
    const auto m = pattern::search(help, R"(needs the (\S+) module)");
    // Has to stop the test on failure, as the match is dereferenced below.
    ASSERT_TRUE(m) << help;
    auto f = board(0x5003, {0});
    // Without this folder fsbcheck takes i2c-dev as not loaded and names the module to load. The
    // comma after the name in the search keeps a longer module name from passing.
    fs::remove_all(f->root / "sys/class/i2c-dev");
    Result r = live(*f, {"--read-block"});
    EXPECT_NE(r.err.find("sudo modprobe " + (*m)[1] + ","), std::string::npos)
        << "--help names " << (*m)[1] << ":\n" << r.err;
}

// Without root, sysfs shows 64 bytes of each function: too few, and said so.
TEST(FsbcheckLive, SysfsWithoutRootIsTooShortAndSaysSo)
{
    auto f = board(0x5003, {0});
    // 64 bytes hold the IDs, so device 3 is still known for the 0x1563 controller, but register
    // 0x80 lies at offset 128. The run has to stop there and not take the missing bytes for zero,
    // which would read as "no base".
    std::string config(64, '\0');
    config[0] = 0x34, config[1] = 0x12, config[2] = 0x63, config[3] = 0x15;
    write_file(f->root / "sys/bus/pci/devices/0000:00:03.0/config", config);
    Result r = live(*f, {"--read-block"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "fsbcheck: /sys/bus/pci/devices: the dump of 00:03.0 holds only 64 bytes, but the probe reads "
                     "its register 0x80; run fsbcheck as root (sudo ./fsbcheck --read-block), or save the whole configuration space as root: sudo "
                     "lspci -xxx > board.txt\n");
    EXPECT_EQ(f->calls, std::vector<std::string>{});
}

// Device 3's configuration space in sysfs, changed by `change`.
void edit_config(Fake &f, void (*change)(std::string &config))
{
    const fs::path path = f.root / "sys/bus/pci/devices/0000:00:03.0/config";
    std::ifstream in(path, std::ios::binary);
    std::string config{std::istreambuf_iterator<char>(in), {}};
    // Closed before write_file truncates the same path; by then the whole configuration space is
    // held in `config`. As `change` is a plain function pointer, the lambdas passed in cannot
    // capture anything.
    in.close();
    change(config);
    write_file(path, config);
}

// The kernel's driver `module` (its PCI driver `driver`) bound to device 3,
// as sysfs links them.
void bind_driver(Fake &f, const std::string &driver, const std::string &module)
{
    // Three links matter: the device's link to the driver says that it is bound, that link's
    // target gives the driver's name, and the driver's own "module" link gives the module's name,
    // which may differ, as xyz_smbus and i2c_xyz do. A driver built into the kernel has no module
    // link. Call it once for a board, since creating a link that exists throws.
    const fs::path drivers = f.root / "sys/bus/pci/drivers" / driver;
    fs::create_directories(drivers);
    fs::create_directories(f.root / "sys/module" / module);
    fs::create_symlink(f.root / "sys/module" / module, drivers / "module");
    fs::create_symlink(drivers, f.root / "sys/bus/pci/devices/0000:00:03.0/driver");
}

// The 0x1563 controller's driver never sets the block's count: past the
// bytes it read the kernel's buffer is zero, so a non-zero byte at index 6
// or after shows that byte 6 was read; where all are zero it cannot be told.
TEST(FsbcheckLive, TheDriverThatReportsNoCount)
{
    // Pairs a block that arrives with count 0 with what can still be said of byte 6. In the first
    // case index 7 holds 0F, so at least 8 bytes were read and the 01 at index 6 is real. In the
    // third, indexes 6 and 7 are both zero, which a read that stopped early would look like too,
    // hence status 4.
    struct Case {
        const char *what;
        bool second_layout; // another controller's adapter: no such fault is known of it
        std::vector<uint8_t> block;
        int status;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"133 MHz", false, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F, 0x00}, 0,
         {"came back with a count of 0: the kernel's driver of this controller, i2c_xyz, never reports the block's "
          "count. byte 7 is not zero, so the driver read at least 8 bytes, byte 6 among them",
          "FSBPROBE would print \"CPU FSB = 133MHz\", end with exit status 2 and set MBCLK=133MHz",
          "its bits 1-0 read 11: I/O decoding on, host enable on. The probe sets neither",
          "The kernel's log reaches back to the boot and says no driver turned it on: it is the firmware's."}},
        {"100 MHz, a later byte not zero", false, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x00, 0x0F, 0x00}, 0,
         {"byte 7 is not zero", "FSBPROBE would print \"CPU FSB = 100MHz\", end with exit status 1"}},
        {"byte 6 and every byte after it zero", false, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x00, 0x00}, 4,
         {"byte 6 and every byte after it are zero, so byte 6 may be a real 0 (100 MHz) or never read",
          "sudo ./fsbcheck --read-direct",
          "Verdict: cannot tell"}},
        {"no byte at all", false, {}, 4, {"may be a real 0 (100 MHz) or never read"}},
        {"the same on another controller's adapter", true, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F}, 0,
         {"holds 0 bytes", "FSBPROBE would print \"CPU FSB = Unknow !\""}},
    };
    for (const Case &c : cases) {
        auto f = board(0x5003, {0});
        if (c.second_layout) {
            fs::remove_all(f->root / "sys/bus/pci/devices/0000:00:03.0/i2c-0");
            second_layout(*f, {5});
        } else {
            bind_driver(*f, "xyz_smbus", "i2c_xyz");
        }
        // Applied to each adapter on the board, so the result depends on which controller the
        // adapter belongs to and not on which one was prepared.
        for (auto &[n, a] : f->adapters)
            a.no_count = true, a.block = c.block;
        Result r = live(*f, {"--read-block"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        for (const std::string &w : c.says)
            EXPECT_NE(one_line(r.out).find(one_line(w)), std::string::npos) << c.what << ": no\n" << w << "\nin\n" << r.out;
    }
}

// What the documents say of the 0x1563 board is what fsbcheck does there:
// the class the direct read requires, and the index from which a byte
// other than zero shows that the driver read byte 6.
TEST(FsbcheckLive, TheDocumentsWordOnThe1563BoardIsTheRuns)
{
    const std::string doc = board::source_file("docs/fsbcheck.md"), readme = board::source_file("README.md");
    // The value is taken from the document's sentence and then looked for in the program's
    // refusal, so changing either alone fails the test. Rewording the sentence also fails it, at
    // the assertion below.
    const auto cls = pattern::search(doc, R"(an SMBus controller by its class \(([0-9A-F]{4})\))");
    ASSERT_TRUE(cls) << "docs/fsbcheck.md no longer names the class the direct read requires";
    {
        // In a block of its own, so that this board's folder is removed before the loop below
        // makes others at the same path.
        auto f = board(0x5003, {});
        write_file(f->root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n");
        // Changes the class from 0x0C05 to 0x0C03. That provokes the refusal, which is the message
        // that names the class required.
        edit_config(*f, [](std::string &c) { c[0x0A] = 0x03; });
        Result r = live(*f, {"--read-direct"});
        EXPECT_NE(r.err.find("where an SMBus controller's is 0x" + (*cls)[1]), std::string::npos)
            << "docs/fsbcheck.md says the class is " << (*cls)[1] << "; fsbcheck says: " << r.err;
    }
    for (const std::string &text : {doc, readme}) {
        // The spaces are matched as \s+, so the phrase is found even where the text wraps between
        // its words.
        const auto at = pattern::search(text, R"(at index ([0-9]+)\s+or\s+after)");
        ASSERT_TRUE(at) << "no word on the index from which a byte shows byte 6 was read";
        const size_t n = std::stoul((*at)[1]);
        // A byte other than zero at that index alone: byte 6 was read; one
        // before it alone: it cannot be told.
        for (auto [index, told] : {std::pair{n, true}, {n - 1, false}}) {
            // Tests both sides of the limit in the documents: if they say 6, a lone byte at index
            // 6 must settle the matter and one at index 5 must not. The block has 12 bytes, so the
            // documented index must lie between 1 and 11.
            auto f = board(0x5003, {0});
            bind_driver(*f, "xyz_smbus", "i2c_xyz");
            std::vector<uint8_t> block(12, 0);
            block[index] = 0x33;
            f->adapters[0].no_count = true, f->adapters[0].block = block;
            Result r = live(*f, {"--read-block"});
            // Status 4 is the "cannot tell" verdict, so it must occur exactly when the byte lies
            // before the documented index.
            EXPECT_EQ(r.status == 4, !told) << "a byte other than zero at index " << index << " alone, where the "
                                               "documents say from " << n << ":\n" << r.out;
        }
    }
}

// A failed read's JSON: nothing answering at 0x69 (ENXIO) is the probe's
// silence; another failure (EPROTO) is not, though the outcome is the same.
TEST(FsbcheckLive, AFailedReadSaysWhetherNothingAnswered)
{
    for (auto [error, silent] : {std::pair{-ENXIO, true}, {-EPROTO, false}}) {
        auto f = board(0x5003, {0});
        f->adapters[0].read_error = error;
        Result r = live(*f, {"--read-block", "--json"});
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["block"]["failed"], true) << error;
        // Tells apart two runs whose outcome line is the same: without this field, a reader of the
        // JSON could take a bus error for an empty address.
        EXPECT_EQ(j["block"]["nothing_answers"], silent) << error << ": " << j["block"];
        EXPECT_EQ(j["outcome"]["line"], "CPU FSB = Unknow !") << error;
    }
}

// Register 0x80's enable bits as the probe finds them at boot. The
// kernel's driver turns I/O decoding on where the firmware left it off,
// and says so in the kernel's log; it never sets host enable. So the log
// decides whose the decoding bit is, and where it cannot, both answers are
// told and the verdict waits for the firmware's own setting.
TEST(FsbcheckLive, TheEnableBitsAsTheFirmwareLeftThem)
{
    using Log = check::System::KernelLog;
    // The shape of a kernel log line: the driver, the PCI function, then the message. The report
    // quotes only the message, from "I/O space" on.
    const std::string TURNED_ON = "xyz_smbus 0000:00:03.0: I/O space not enabled, trying manually";
    // Three things together decide the verdict: the bits as read, whether a driver is bound, and
    // how far the log can be relied on. With decoding already off the log does not matter, which
    // the 0x5002 case shows by its cut-off log and a firm status 0.
    struct Case {
        const char *what;
        uint16_t reg80;
        bool bound;
        Log log;
        int status;
        std::vector<std::string> says;
    };
    const std::string UNKNOW = "FSBPROBE would print \"CPU FSB = Unknow !\", end with exit status 0";
    const std::string MHZ133 = "FSBPROBE would print \"CPU FSB = 133MHz\", end with exit status 2";
    const std::vector<Case> cases = {
        {"the log from the boot, without the driver's word", 0x5003, true, {0, true, {"Linux version"}}, 0,
         {MHZ133, "it is the firmware's"}},
        {"the driver's word that it turned decoding on", 0x5003, true, {0, false, {"x", TURNED_ON}}, 0,
         {UNKNOW, "The kernel's log says that its driver turned I/O decoding on (\"I/O space not enabled, trying "
                  "manually\"): the firmware left it off, and the probe, booted fresh, finds it off."}},
        {"a log that no longer reaches the boot, the driver bound", 0x5003, true, {0, false, {"x"}}, 4,
         {"may have turned I/O decoding on since the boot", "With decoding on, it would print \"CPU FSB = 133MHz\"; "
          "with decoding off, \"CPU FSB = Unknow !\".", "get it, the firmware's own setting: boot Linux once with "
          "modprobe.blacklist=i2c_xyz on the kernel command line, so that the driver never loads, then run fsbcheck:",
          "\n      sudo ./fsbcheck --read-block\n", "Verdict: cannot tell"}},
        {"an unreadable log, no driver bound", 0x5003, false, {-EACCES, false, {}}, 4,
         {"\n      modprobe -R \"$(cat /sys/bus/pci/devices/0000:00:03.0/modalias)\"\n",
          "modprobe.blacklist=MODULE on the kernel command line (the first command names MODULE)"}},
        {"decoding off as read", 0x5002, true, {0, false, {"x"}}, 0, {UNKNOW, "I/O decoding off, host enable on"}},
        {"host enable off", 0x5001, false, {0, true, {}}, 0, {UNKNOW, "I/O decoding on, host enable off"}},
    };
    for (const Case &c : cases) {
        auto f = board(c.reg80, {0});
        if (c.bound)
            bind_driver(*f, "xyz_smbus", "i2c_xyz");
        f->log = c.log;
        Result r = live(*f, {"--read-block"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // A string that contains a newline is there to check the layout, so it is looked up in the
        // report as printed. The others are looked up after folding, wherever the report wraps its
        // lines.
        for (const std::string &w : c.says)
            EXPECT_NE((w.find('\n') != std::string::npos ? r.out : one_line(r.out)).find(w), std::string::npos)
                << c.what << ": no\n" << w << "\nin\n" << r.out;
    }
    // This machine's own dump: its log is asked as on a plain run, and the
    // text and the JSON give its word, not the advice to read it.
    {
        auto f = board(0x5003, {});
        bind_driver(*f, "xyz_smbus", "i2c_xyz");
        f->log = {0, true, {"Linux version"}};
        // Kept under the board's root, so that it is removed together with the tree.
        const fs::path dump = f->root / "board.txt";
        write_file(dump, dump_of(*f));
        Result r = live(*f, {"--lspci", dump.string()});
        EXPECT_NE(one_line(r.out).find("it is the firmware's"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("dmesg"), std::string::npos) << "advice to read a log already read:\n" << r.out;
        const nlohmann::json j = nlohmann::json::parse(live(*f, {"--lspci", dump.string(), "--json"}).out);
        EXPECT_EQ(j["base"]["io_decoding_by"], "firmware") << j["base"];
    }
    // A dump with either bit off: the probe says Unknow whatever the block.
    for (uint16_t reg80 : {0x5001, 0x5002}) {
        auto f = board(reg80, {});
        const fs::path dump = f->root / "board.txt", block = f->root / "block.txt";
        write_file(dump, dump_of(*f));
        // Byte 6 is 01, which would mean 133MHz if both enable bits were on. The answer Unknow
        // therefore shows that the bits are weighed before the block.
        write_file(block, "0x65 0xd3 0xff 0xff 0x00 0x0f 0x01 0x0f 0x00\n");
        // Everything needed comes from files: dump, block and port list. The fake's callbacks are
        // not passed, so the result rests on the dump's bits alone.
        Result r = run_args({"--lspci", dump.string(), "--block", block.string(), "--ioports",
                             FIXTURES + "/ioports-smbus.txt"},
                            "", check::System{});
        EXPECT_NE(r.out.find(UNKNOW), std::string::npos) << std::hex << reg80 << "\n" << r.out << r.err;
    }
}

// Ports that no driver claims, on the board with the controller's driver
// unloaded, under the base's own function or under nothing: one verdict
// whichever way fsbcheck looks, "cannot tell" with the command that loads
// the driver, never "unsafe" for want of an owner.
TEST(FsbcheckLive, UnclaimedPortsGiveOneVerdictWhicheverWayItLooks)
{
    // In the first list the function holds the range but no driver is inside it; in the second
    // nothing below the bus names it. Both must come out as "unclaimed".
    for (const std::string &list : {std::string("0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n"),
                                    std::string("0cf8-0cff : PCI conf1\n0d00-ffff : PCI Bus 0000:00\n")}) {
        for (const std::vector<std::string> &way : {std::vector<std::string>{}, {"--read-direct"}}) {
            auto f = board(0x5003, {});
            write_file(f->root / "proc/ioports", list);
            // Needed for the --read-direct runs, which do drive the ports. Byte 6 is readable
            // there and the verdict is still "cannot tell", because it is the owner that is in
            // doubt and not the block.
            f->controller = sim::Smbus::behaving(0x5000, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F, 0x00});
            const std::string what = (way.empty() ? "plain" : way[0]) + " over\n" + list;
            Result r = live(*f, way);
            EXPECT_EQ(r.status, 4) << what << r.out << r.err;
            EXPECT_EQ(json_disagrees(way, r, f->system()), "") << what;
            std::vector<std::string> with_json = way;
            with_json.push_back("--json");
            const nlohmann::json j = nlohmann::json::parse(live(*f, with_json).out);
            EXPECT_EQ(j["owners"]["state"], "unclaimed") << what;
            // The state appears twice in the JSON, under the owners and in the second piece of
            // evidence, and the two have to agree.
            EXPECT_EQ(j["evidence"][1]["state"], "unclaimed") << what;
            EXPECT_NE(j["evidence"][1]["get"].get<std::string>().find(
                          "sudo modprobe \"$(cat /sys/bus/pci/devices/0000:00:03.0/modalias)\""),
                      std::string::npos)
                << what << j["evidence"][1];
        }
    }
}

// --read-direct: the probe's own block read, its hw/ code, on the board's
// controller ports, and only where every check allows it.
TEST(FsbcheckLive, TheDirectReadIsTheProbesOwnOnTheControllersPorts)
{
    const std::string UNBOUND = "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n";
    auto f = board(0x5003, {});
    write_file(f->root / "proc/ioports", UNBOUND);
    const std::vector<uint8_t> block = {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F, 0x00};
    f->controller = sim::Smbus::behaving(0x5000, block);
    Result r = live(*f, {"--read-direct"});
    // The read succeeds and the outcome is known, yet the status is 4: with no driver over the
    // ports, nothing shows that they are the controller's.
    EXPECT_EQ(r.status, 4) << "the port list shows no driver over the ports now: " << r.out << r.err;
    for (const std::string &w : {std::string("the block read on the controller's ports 5000-5007, driven directly, with "
                                             "the probe's own code; as /V tells it:\n"
                                             "    Count 9, 9 received, finished\n"
                                             "     65 D3 FF FF 00 0F[01] 0F 00\n"
                                             "    Byte 6 = 01, low nibble 1: 133MHz\n"),
                                 std::string("FSBPROBE would print \"CPU FSB = 133MHz\", end with exit status 2 and set "
                                             "MBCLK=133MHz")})
        EXPECT_NE(r.out.find(w), std::string::npos) << "no\n" << w << "\nin\n" << r.out;
    // Access is asked for the eight ports 0x5000-0x5007 and for the delay port 0xEB, and for
    // nothing more.
    EXPECT_EQ(f->calls, (std::vector<std::string>{"ioperm 20480 8", "ioperm 235 1"}));
    // The probe's conversation: 8 + 4 x 9 controller accesses, each with
    // its 30 delay writes of the byte just moved, and nothing else.
    size_t controller = 0, delays = 0;
    uint8_t moved = 0;
    // Replays the record in order. Each access to the controller sets `moved`, and the delay
    // writes that follow must repeat that byte, whether it was read or written. A delay before the
    // first access would have to carry 0.
    for (const auto &a : f->ports) {
        if (a.port == 0xEB) {
            EXPECT_EQ(a.rw, 'w');
            EXPECT_EQ(a.value, moved) << "a delay write of another byte than the access before it";
            delays++;
        } else {
            EXPECT_TRUE(a.port >= 0x5000 && a.port <= 0x5007) << "port " << std::hex << a.port;
            moved = a.value;
            controller++;
        }
    }
    // For the block of 9 bytes that is 8 + 36 = 44 accesses, and so 1320 delay writes. Counting
    // both catches a retry or a status poll too many, which the report's text would not show.
    EXPECT_EQ(controller, 8u + 4 * block.size());
    EXPECT_EQ(delays, 30 * controller);
    // Stops the test if nothing was recorded, as the first element is read next.
    ASSERT_FALSE(f->ports.empty());
    EXPECT_EQ(f->ports[0].rw, 'w');
    EXPECT_EQ(f->ports[0].port, 0x5000);
    EXPECT_EQ(f->ports[0].value, 0xFF);
}

// With the controller's driver bound, the direct read weighs the port
// list as the driver holds it, unbinds the driver from the base's function
// alone through sysfs, reads, and binds it again: the verdict is whole.
// Binding it again comes whatever the read gives; a signal that comes
// meanwhile waits until the driver is bound again.
volatile sig_atomic_t signals_delivered = 0;

TEST(FsbcheckLive, TheDirectReadUnbindsTheDriverForTheReadAndBindsItAgain)
{
    // The range held by the driver inside the function's. The list must be weighed before the
    // unbind: afterwards a real kernel would no longer show the last line, and the verdict would
    // fall to "cannot tell".
    const std::string HELD = "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n    5000-501f : xyz_smbus\n";
    struct sigaction counting {}, before{};
    // Counts the signals that reach the handler the process had before the run. It does no more
    // than change a sig_atomic_t, which a handler may do at any moment.
    counting.sa_handler = [](int) { signals_delivered = signals_delivered + 1; };
    // Installed for the whole test, so that a signal that got through would be counted and would
    // not end the test program. The earlier handler is kept in `before` and put back at the end.
    sigaction(SIGINT, &counting, &before);
    struct Case {
        const char *what;
        void (*spoil)(Fake &);
        int status;
        std::vector<std::string> says; // in the report, or the refusal
    };
    // The signal at access 40 falls well inside the conversation: accesses 1-31 are the first
    // controller access with its 30 delays, 32-62 the second. The run must then give up its result
    // with status 2, but still bind the driver again.
    const std::vector<Case> cases = {
        {"bound again", nullptr, 0,
         {"the kernel's driver xyz_smbus was unbound from 00:03.0 for the read, ",
          "FSBPROBE would print \"CPU FSB = 133MHz\", end with exit status 2",
          "Verdict: safe: it drives an SMBus controller's ports alone (status 0)"}},
        {"a driver built into the kernel", [](Fake &f) { fs::remove(f.root / "sys/bus/pci/drivers/xyz_smbus/module"); },
         0, {"the kernel's driver xyz_smbus was unbound from 00:03.0 for the read, "}},
        {"not bound again", [](Fake &f) { f.bind_error = -ENODEV; }, 0,
         {"\n  WARNING: xyz_smbus could not be bound to 00:03.0 again after the read: echo 0000:00:03.0 | sudo tee "
          "/sys/bus/pci/drivers/xyz_smbus/bind\n"}},
        {"interrupted mid-read", [](Fake &f) { f.signal = SIGINT, f.signal_at = 40; }, 2,
         {"fsbcheck: interrupted by SIGINT during the direct read: nothing is told; the kernel's driver xyz_smbus is "
          "bound to 00:03.0 again\n"}},
    };
    for (const Case &c : cases) {
        auto f = board(0x5003, {});
        bind_driver(*f, "xyz_smbus", "i2c_xyz");
        write_file(f->root / "proc/ioports", HELD);
        f->controller = sim::Smbus::behaving(0x5000, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F, 0x00});
        if (c.spoil)
            c.spoil(*f);
        // Set back for each case, since the counter is shared by them all.
        signals_delivered = 0;
        Result r = live(*f, {"--read-direct"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        for (const std::string &w : c.says)
            EXPECT_NE((c.status == 2 ? r.err : r.out).find(w), std::string::npos)
                << c.what << ": no\n" << w << "\nin\n" << r.out << r.err;
        // The same pair in each case, also when the bind fails or a signal comes: one unbind, then
        // one attempt to bind, in that order.
        EXPECT_EQ(f->binds, (std::vector<std::string>{"unbind xyz_smbus", "bind xyz_smbus"})) << c.what;
        EXPECT_FALSE(f->ports.empty()) << c.what << ": nothing read";
        EXPECT_EQ(f->accesses_while_bound, 0u) << c.what << ": a port driven while the driver was bound";
        // The link must be back exactly when the bind was allowed to work. In the failing case it
        // stays away, and the report gives the command to bind by hand.
        EXPECT_EQ(fs::is_symlink(f->link()), f->bind_error == 0) << c.what << ": the driver's link afterwards";
        EXPECT_EQ(signals_delivered, 0) << c.what << ": the signal came while the driver was unbound, not after";
    }
    sigaction(SIGINT, &before, nullptr);
}

// Each case spoils one condition, or adds one option, and expects a stop before the first port
// access. An error in the order of checks shows up in `calls` and `binds`, even where the message
// is right.
TEST(FsbcheckLive, TheDirectReadDrivesNothingWhereACheckFails)
{
    const std::string UNBOUND = "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n";
    struct Case {
        const char *what;
        void (*spoil)(Fake &);
        std::vector<std::string> args;
        int status;
        // A text that ends in a newline must equal the whole message; one without is a passage to
        // be found in it.
        std::string says;
    };
    const std::vector<Case> cases = {
        {"the kernel locked down", [](Fake &f) {
             // The brackets mark the mode in force, here integrity. The refusal must come from
             // this file, which explains itself, and not from a failed ioperm, so ioperm must not
             // have been called although it is set to fail as well.
             write_file(f.root / "sys/kernel/security/lockdown", "none [integrity] confidentiality\n");
             f.ioperm_error = -EPERM;
         },
         {}, 2,
         "fsbcheck: --read-direct drives nothing: the kernel is locked down (integrity, as "
         "/sys/kernel/security/lockdown says: Secure Boot, or lockdown= on its command line), which forbids port "
         "access from user space; read the block with --read-block instead, or boot without lockdown\n"},
        {"the driver that will not unbind", [](Fake &f) {
             bind_driver(f, "xyz_smbus", "i2c_xyz");
             // The driver stays bound, as the fake returns the error before it touches the link.
             // No bind may follow an unbind that failed.
             f.unbind_error = -EBUSY;
         },
         {}, 2,
         "fsbcheck: --read-direct drives nothing: the kernel's driver xyz_smbus could not be unbound from 00:03.0 "
         "(Device or resource busy)\n"},
        {"the ports another owner's", [](Fake &f) {
             // The function does hold the range, but parport0 sits inside it over exactly the
             // ports to be driven. The innermost owner counts, not the one around it.
             write_file(f.root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n"
                                                 "    5000-5007 : parport0\n");
         },
         {}, 2, "fsbcheck: --read-direct drives nothing: /proc/ioports gives 5000-5007 to parport0, not to 00:03.0 "
                "alone; read the block another way\n"},
        {"the delay port a watchdog's", [](Fake &f) {
             // The controller's own ports are fine here; the trouble is 00EB, which lies within
             // 00e8-00ef. The delay port is weighed like the others, since the probe's code writes
             // to it after each access.
             write_file(f.root / "proc/ioports", "0000-0cf7 : PCI Bus 0000:00\n  00e8-00ef : wdt\n"
                                                 "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n");
         },
         {}, 2, "fsbcheck: --read-direct drives nothing: /proc/ioports gives 00EB, the delay port the probe writes, "
                "to wdt, where nothing should hold it\n"},
        {"the port list read without root", [](Fake &f) {
             // Linux prints zeros for the addresses to a reader without root. Such a list must be
             // refused as unreadable and not taken as one in which nobody holds the ports.
             write_file(f.root / "proc/ioports", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : 0000:00:03.0\n");
         },
         {"--json"}, 2, "/proc/ioports shows no addresses (Linux shows them to root only)"},
        {"not an SMBus controller by its class",
         [](Fake &f) { edit_config(f, [](std::string &c) { c[0x0A] = 0x01, c[0x0B] = 0x06; }); },
         {}, 2, "fsbcheck: --read-direct drives nothing: 00:03.0 is not an SMBus controller by its class code (0x0601, "
                "where an SMBus controller's is 0x0C05): a guess at a device is never driven from Linux\n"},
        {"a serial bus controller of another kind (USB, 0C03)",
         [](Fake &f) { edit_config(f, [](std::string &c) { c[0x0A] = 0x03, c[0x0B] = 0x0C; }); },
         {}, 2, "00:03.0 is not an SMBus controller by its class code (0x0C03,"},
        {"an owner whose range ends at the base", [](Fake &f) {
             // Ranges include both ends: 4ff8-5000 shares the single port 5000 with the
             // controller's eight, and that is enough to refuse.
             write_file(f.root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  4ff8-5000 : parport0\n"
                                                 "  5001-501f : 0000:00:03.0\n");
         },
         {}, 2, "/proc/ioports gives 5000-5007 to parport0, not to 00:03.0 alone"},
        {"an owner whose range starts at the last port", [](Fake &f) {
             // The other end: the eight ports from 5000 reach to 5007, so an owner of 5007 alone
             // is in the way.
             write_file(f.root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-5006 : 0000:00:03.0\n"
                                                 "  5007-5007 : wdt\n");
         },
         {}, 2, "gives 5000-5007 to wdt, not to 00:03.0 alone"},
        {"the block given too", nullptr, {"--block", FIXTURES + "/block-133.i2c"}, 2,
         "fsbcheck: --block FILE and --read-direct: give the block one way, not both\n"},
        {"the live read asked for too", nullptr, {"--read-block"}, 2,
         "fsbcheck: --read-block and --read-direct: give the block one way, not both\n"},
        {"ioperm refused", [](Fake &f) { f.ioperm_error = -EPERM; }, {}, 2,
         "fsbcheck: --read-direct drives nothing: the kernel refused access to port 5000-5007 (ioperm: Operation not "
         "permitted): run it as root (sudo ./fsbcheck --read-direct); where that is refused too, the kernel may be "
         "locked down (Secure Boot, or lockdown=), which forbids port access from user space\n"},
        {"another board's dump", nullptr, {"--lspci", FIXTURES + "/direct.txt"}, 2,
         "fsbcheck: --read-direct drives this machine's SMBus controller, and this machine is not the board of " +
             FIXTURES + "/direct.txt: its PCI configuration space is not the dump's; read the block on the board "
             "itself (sudo ./fsbcheck --read-block there), or give its block file with --block FILE\n"},
        {"a base the probe would not drive",
         [](Fake &f) { edit_config(f, [](std::string &c) { c[0x80] = 0, c[0x81] = 0; }); },
         {}, 3, "--read-block: nothing read, since the probe would touch no controller port here"},
    };
    for (const Case &c : cases) {
        auto f = board(0x5003, {});
        write_file(f->root / "proc/ioports", UNBOUND);
        f->controller = sim::Smbus::behaving(0x5000, {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01});
        if (c.spoil)
            c.spoil(*f);
        std::vector<std::string> args = {"--read-direct"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = live(*f, args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // Refusals go to the error stream in a text run and to the output stream with --json, so
        // the error stream is taken only when the output is empty.
        const std::string said = c.status == 2 && r.out.empty() ? r.err : r.out;
        if (c.says.back() == '\n') {
            EXPECT_EQ(said, c.says) << c.what;
        } else {
            EXPECT_NE(one_line(said).find(one_line(c.says)), std::string::npos) << c.what << ":\n" << said;
        }
        // The rule that all the cases share: whatever the reason for stopping, not one port access
        // has been made.
        EXPECT_TRUE(f->ports.empty()) << c.what << ": a port was driven";
        // Only a refusal that itself speaks of ioperm, or of a driver that could not be unbound,
        // may come after access was asked for. In all the other cases the decision must fall
        // before that, so the list has to be empty.
        if (c.status != 2 || (c.says.find("ioperm") == std::string::npos && c.says.find("unbound") == std::string::npos)) {
            EXPECT_EQ(f->calls, std::vector<std::string>{}) << c.what << ": ioperm asked for";
        }
        // An unbind may have been tried, in the case where it is refused. A bind in the record
        // would mean that a driver had really been taken off for a read that was not made.
        EXPECT_TRUE(f->binds.empty() || f->binds == std::vector<std::string>{"unbind xyz_smbus"})
            << c.what << ": a driver unbound or bound: " << ::testing::PrintToString(f->binds);
    }
}

} // namespace

namespace {

// The functions fsbcheck reads from sysfs are the ones the probe's own
// discovery reads, and the host bridge: for each device the selector can
// name, every other function's config in sysfs is a folder, which cannot
// be read. Reading one of them would refuse the run; not reading the one
// the discovery reads would leave its base unknown.
TEST(FsbcheckLive, SysfsIsReadWhereTheDiscoveryReadsAndNowhereElse)
{
    // Steps of 4 run through the values of bits 3-2 with the other bits at zero: 0, 4, 8 and 12.
    for (uint8_t selector = 0; selector < 16; selector += 4) {
        auto f = board(0x5003, {});
        second_layout(*f, {});
        std::string dev7(256, '\0');
        dev7[0] = 0x34, dev7[1] = 0x12, dev7[0x72] = char(selector);
        const fs::path pci = f->root / "sys/bus/pci/devices";
        write_file(pci / "0000:00:07.0/config", dev7);
        // The function the selector names, as the probe's run finds it.
        std::vector<check::PciFunction> seen = {{0, 0, std::vector<uint8_t>(256, 0)},
                                                {3, 0, std::vector<uint8_t>(256, 0)},
                                                {7, 0, std::vector<uint8_t>(dev7.begin(), dev7.end())}};
        // Device 3 carries an ID that the probe does not know, the same as on the board, so the
        // discovery goes on to the selector.
        seen[1].bytes[0] = 0x34, seen[1].bytes[1] = 0x12, seen[1].bytes[2] = 0x74, seen[1].bytes[3] = 0x30;
        // Asks the discovery itself which functions it reads, so the test holds no table of
        // selector values and follows a change in the layout.
        const std::vector<unsigned> read = check::functions_read(seen);
        if (read.size() < 3)
            continue; // device 3 named again, whose folder the board holds already
        // The function named by the selector comes last in the list. It is packed as device times
        // 8 plus function: 0x88 is device 0x11, function 0, printed as 0000:00:11.0.
        const unsigned named = read.back();
        std::string base(256, '\0');
        base[0] = 0x34, base[1] = 0x12, base[0xE2] = 0x01, base[0xE3] = 0x0D;
        char own[32];
        snprintf(own, sizeof own, "0000:00:%02x.%u", named >> 3, named & 7);
        // The function in question gets a readable file and the other candidates a folder named
        // "config", so both faults show: a read too many fails the run, a missing one loses the
        // base. What the second layout wrote for device 17 is removed first.
        for (unsigned dev : {0x06u, 0x08u, 0x11u, 0x1Fu}) {
            char name[32];
            snprintf(name, sizeof name, "0000:00:%02x.0", dev);
            fs::remove_all(pci / name);
            if (name == std::string(own))
                write_file(pci / name / "config", base);
            else
                fs::create_directories(pci / name / "config"); // unreadable: a read fails
        }
        write_file(f->root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  0d00-0d0f : " + std::string(own) +
                                                 "\n    0d00-0d0f : xyz-smb\n");
        Result r = live(*f, {});
        EXPECT_EQ(r.status, 0) << int(selector) << "\n" << r.out << r.err;
        // The first five characters, the domain "0000:", are dropped, because the report writes
        // functions as 00:11.0.
        EXPECT_NE(r.out.find("of " + std::string(own).substr(5) + " reads 0x0D01: the probe takes base 0x0D00"),
                  std::string::npos)
            << int(selector) << "\n" << r.out;
    }
}

} // namespace
