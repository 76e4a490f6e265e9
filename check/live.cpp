#include "check/live.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "check/text.h"

namespace check {

namespace fs = std::filesystem;

namespace {

enum : size_t {
    KERNEL_LOG_RECORDS_MAX = 1u << 20, // far more than a log buffer holds
};

} // namespace

System this_machine()
{
    System s;
    s.open = [](const std::string &path) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    };
    s.ioctl = [](int fd, unsigned long request, void *arg) {
        int r = ::ioctl(fd, request, arg);
        return r < 0 ? -errno : r;
    };
    s.close = [](int fd) { ::close(fd); };
    s.node = [](const std::string &path) {
        struct stat st;
        System::Node n;
        if (::stat(path.c_str(), &st) < 0)
            return n.error = -errno, n;
        n.character = S_ISCHR(st.st_mode);
        n.major = major(st.st_rdev), n.minor = minor(st.st_rdev);
        return n;
    };
    s.ioperm = [](unsigned from, unsigned count) { return ::ioperm(from, count, 1) < 0 ? -errno : 0; };
    s.inb = [](uint16_t port) { return ::inb(port); };
    s.outb = [](uint16_t port, uint8_t v) { ::outb(v, port); };
    s.write = [](const std::string &path, const std::string &text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return -errno;
        const ssize_t n = ::write(fd, text.data(), text.size());
        const int err = n < 0 ? -errno : size_t(n) == text.size() ? 0 : -EIO;
        ::close(fd);
        return err;
    };
    s.kernel_log = [] {
        // One record a read, "PRI,SEQ,TIME,FLAGS;TEXT" and its dictionary
        // lines; EAGAIN past the last.
        System::KernelLog log;
        const int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return log.error = -errno, log;
        char record[8192];
        bool first = true;
        for (size_t records = 0; records < KERNEL_LOG_RECORDS_MAX; records++) {
            const ssize_t n = ::read(fd, record, sizeof record - 1);
            if (n < 0 && errno == EPIPE)
                continue; // overwritten while read: the next one
            if (n <= 0)
                break;
            const std::string r(record, size_t(n));
            const size_t semi = r.find(';'), comma = r.find(',');
            if (semi == std::string::npos)
                continue;
            if (first && comma != std::string::npos)
                log.from_boot = r.compare(comma + 1, 2, "0,") == 0;
            first = false;
            log.lines.push_back(r.substr(semi + 1, r.find('\n', semi) - semi - 1));
        }
        ::close(fd);
        return log;
    };
    return s;
}

namespace {

// The N of each "i2c-N" in a folder, ascending.
std::vector<unsigned> numbered(const fs::path &folder)
{
    std::vector<unsigned> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.rfind("i2c-", 0) == 0 && n.size() > 4 && n.size() <= 10 &&
            n.find_first_not_of("0123456789", 4) == std::string::npos && std::stoul(n.substr(4)) <= 0xFFFFF)
            out.push_back(unsigned(std::stoul(n.substr(4))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::vector<unsigned> adapters_on(const System &s, uint8_t dev, uint8_t fn)
{
    return numbered(fs::path(s.root + "/sys/bus/pci/devices") / function_name(dev, fn));
}

std::string adapter_name(const System &s, unsigned bus)
{
    std::ifstream f(s.root + "/sys/bus/i2c/devices/i2c-" + std::to_string(bus) + "/name");
    std::string name;
    std::getline(f, name);
    return name.substr(0, 64);
}


namespace {

std::string listed(const System &s, const std::vector<unsigned> &buses)
{
    std::string out;
    for (unsigned n : buses) {
        const std::string name = adapter_name(s, n);
        out += (out.empty() ? "" : ", ") + std::string("i2c-") + std::to_string(n) +
               (name.empty() ? "" : " (" + shown_name(name) + ")");
    }
    return out;
}

} // namespace

std::vector<unsigned> all_adapters(const System &s)
{
    return numbered(s.root + "/sys/bus/i2c/devices");
}

FunctionInSysfs function_in_sysfs(const System &s, uint8_t dev, uint8_t fn)
{
    const fs::path folder = fs::path(s.root + "/sys/bus/pci/devices") / function_name(dev, fn);
    FunctionInSysfs f;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return f;
    f.found = true;
    f.dev = dev, f.fn = fn;
    std::ifstream id(folder / "device");
    std::string text;
    if (std::getline(id, text) && text.rfind("0x", 0) == 0 && text.size() <= 6 &&
        text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos && text.size() > 2)
        f.device_id = uint16_t(std::stoul(text.substr(2), nullptr, 16));
    else {
        std::ifstream config(folder / "config", std::ios::binary);
        unsigned char bytes[4] = {};
        if (config.read(reinterpret_cast<char *>(bytes), 4))
            f.device_id = uint16_t(bytes[2] | bytes[3] << 8);
    }
    // driver -> .../drivers/NAME, and NAME/module -> .../module/MODULE.
    const fs::path driver = folder / "driver";
    if (fs::exists(driver, ec)) {
        f.driver = shown_name(fs::canonical(driver, ec).filename().string());
        const fs::path module = driver / "module";
        f.module = fs::exists(module, ec) ? shown_name(fs::canonical(module, ec).filename().string()) : "";
    }
    return f;
}

FunctionInSysfs function_of_adapter(const System &s, unsigned bus)
{
    std::error_code ec;
    const std::string adapter = "i2c-" + std::to_string(bus);
    for (fs::directory_iterator it(s.root + "/sys/bus/pci/devices", ec), end; !ec && it != end; it.increment(ec)) {
        unsigned at;
        if (!function_named(it->path().filename().string(), at) || !fs::is_directory(it->path() / adapter, ec))
            continue;
        return function_in_sysfs(s, uint8_t(at >> 3), uint8_t(at & 7));
    }
    return {};
}

unsigned adapter_for(long bus, const std::vector<unsigned> &found, uint8_t dev, uint8_t fn)
{
    if (bus >= 0)
        return unsigned(bus);
    const std::string where = bdf(dev, fn);
    if (found.empty())
        refuse("no SMBus adapter of the kernel sits on " + where + ", the function whose register gives the base "
               "(its driver not loaded?); name the adapter with --bus N (i2cdetect -l lists them), or give a block "
               "file: --block FILE");
    if (found.size() > 1) {
        std::string list;
        for (unsigned n : found)
            list += (list.empty() ? "" : ", ") + std::string("i2c-") + std::to_string(n);
        refuse(where + " carries " + std::to_string(found.size()) + " adapters (" + list +
               "); name the one to read on with --bus N");
    }
    return found[0];
}

namespace {

enum : uint16_t {
    CLOCK_GENERATOR = 0x69, // 7-bit SMBus address
};
enum : uint8_t {
    BLOCK_COMMAND = 0x00,
};

std::string error_text(int negative_errno)
{
    return std::strerror(-negative_errno);
}

// The device number i2c-dev gives an adapter's node: "89:0" in
// /sys/class/i2c-dev/i2c-N/dev.
bool device_number(const System &s, const std::string &adapter, unsigned &major, unsigned &minor)
{
    std::ifstream f(s.root + "/sys/class/i2c-dev/" + adapter + "/dev");
    std::string text;
    if (!std::getline(f, text))
        return false;
    const size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || colon > 9 || colon + 1 == text.size() || text.size() - colon > 10 ||
        text.find_first_not_of("0123456789:") != std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return false;
    major = unsigned(std::stoul(text.substr(0, colon)));
    minor = unsigned(std::stoul(text.substr(colon + 1)));
    return true;
}

} // namespace

LiveBlock read_clock_block(const System &s, unsigned bus, const std::string &as_root)
{
    const std::string node = "/dev/i2c-" + std::to_string(bus);
    const std::string adapter = "i2c-" + std::to_string(bus);
    std::error_code ec;
    const bool i2c_dev = fs::exists(s.root + "/sys/class/i2c-dev", ec);
    const std::string no_i2c_dev = "; and the kernel's i2c-dev module is not loaded either (sudo modprobe i2c-dev)";
    if (!fs::exists(s.root + "/sys/bus/i2c/devices/" + adapter, ec)) {
        const std::vector<unsigned> there = all_adapters(s);
        refuse("there is no adapter " + adapter + " here: " +
               (there.empty() ? std::string("the kernel has none (is the SMBus controller's driver loaded?)")
                              : "the kernel has " + listed(s, there) + "; name one of them with --bus N") +
               (i2c_dev ? "" : no_i2c_dev));
    }
    if (!i2c_dev)
        refuse("the kernel's i2c-dev module is not loaded (no /sys/class/i2c-dev), so there is no " + node +
               " to read on; load it with sudo modprobe i2c-dev, and run again");
    // The node must be the adapter's before it is opened: one left by an
    // earlier boot's numbering, or made by hand, is another adapter's (or
    // another device's), and a read there reads another chip.
    unsigned major = 89, minor = bus;
    const bool numbered = device_number(s, adapter, major, minor);
    const System::Node n = s.node ? s.node(s.root + node) : System::Node{-ENOSYS};
    auto missing = [&] {
        refuse(node + " is missing, though i2c-dev is loaded and " + adapter + " is there (no devtmpfs or udev to "
               "make it?); make it with sudo mknod " + node + " c " + std::to_string(major) + " " +
               std::to_string(minor) + ", and run again");
    };
    if (n.error == -ENOENT)
        missing();
    if (n.error == 0 && !numbered)
        refuse("i2c-dev gives no device number for " + adapter + " (no /sys/class/i2c-dev/" + adapter + "/dev), so "
               "whether " + node + " is its node cannot be told; load i2c-dev anew: sudo modprobe -r i2c-dev, then "
               "sudo modprobe i2c-dev");
    if (n.error == 0 && (!n.character || n.major != major || n.minor != minor))
        refuse(node + " is " + (n.character ? "the character device " + std::to_string(n.major) + ":" +
                                                  std::to_string(n.minor)
                                            : std::string("no character device")) +
               ", where i2c-dev gives " + adapter + " as " + std::to_string(major) + ":" + std::to_string(minor) +
               ": it is not that adapter's node (made by hand, or left by an earlier boot's numbering), and a read "
               "there would go elsewhere; remove it and make the right one: sudo rm " + node + ", then sudo mknod " +
               node + " c " + std::to_string(major) + " " + std::to_string(minor));
    if (n.error < 0 && n.error != -EACCES)
        refuse("cannot look at " + node + ": " + error_text(n.error));
    const int fd = s.open(s.root + node);
    if (fd == -ENOENT)
        missing(); // gone since it was looked at
    if (fd == -EACCES || fd == -EPERM)
        refuse("cannot open " + node + ": " + error_text(fd) + "; the read needs root: " + as_root);
    if (fd == -ENXIO || fd == -ENODEV)
        refuse("cannot open " + node + ": " + error_text(fd) + "; it is a stale node, with no adapter behind it (left "
               "by hand, by an unloaded i2c-dev, or by an adapter that has gone); remove it and load i2c-dev anew: "
               "sudo rm " + node + ", then sudo modprobe -r i2c-dev, then sudo modprobe i2c-dev");
    if (fd < 0)
        refuse("cannot open " + node + ": " + error_text(fd));

    struct Closer {
        const System &s;
        int fd;
        ~Closer() { s.close(fd); }
    } closer{s, fd};

    unsigned long funcs = 0;
    int r = s.ioctl(fd, I2C_FUNCS, &funcs);
    if (r < 0)
        refuse("cannot ask " + adapter + " what it can do: " + error_text(r));
    if (!(funcs & I2C_FUNC_SMBUS_READ_BLOCK_DATA))
        refuse(adapter + " cannot make an SMBus block read, the probe's one transaction; name the board's SMBus "
                         "adapter with --bus N (i2cdetect -l lists them)");
    r = s.ioctl(fd, I2C_SLAVE, reinterpret_cast<void *>(uintptr_t(CLOCK_GENERATOR)));
    if (r == -EBUSY)
        refuse("a kernel driver holds address 0x69 on " + adapter + ", and fsbcheck does not take it from it; read "
               "the block with that driver unbound, or give a block file");
    if (r < 0)
        refuse("cannot address 0x69 on " + adapter + ": " + error_text(r));

    i2c_smbus_data data{};
    i2c_smbus_ioctl_data args{};
    args.read_write = I2C_SMBUS_READ;
    args.command = BLOCK_COMMAND;
    args.size = I2C_SMBUS_BLOCK_DATA;
    args.data = &data;
    r = s.ioctl(fd, I2C_SMBUS, &args);
    LiveBlock b;
    if (r < 0) {
        // The kernel's word for an address that no chip acknowledged; some
        // drivers give the other.
        b.failed = true;
        b.silent = r == -ENXIO || r == -EREMOTEIO;
        b.why = error_text(r);
        return b;
    }
    // The kernel refuses a count over 32 itself; a driver that did not
    // would leave more than the buffer holds.
    const unsigned count = data.block[0];
    if (count > I2C_SMBUS_BLOCK_MAX)
        refuse(adapter + " gave a byte count of " + std::to_string(count) + ", over the " +
               std::to_string(I2C_SMBUS_BLOCK_MAX) + " an SMBus block read carries");
    b.bytes.assign(data.block + 1, data.block + 1 + count);
    b.buffer.assign(data.block + 1, data.block + 1 + I2C_SMBUS_BLOCK_MAX);
    return b;
}

} // namespace check
