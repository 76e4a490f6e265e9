#include "check/live.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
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
    return s;
}

std::vector<unsigned> adapters_on(const System &s, uint8_t dev, uint8_t fn)
{
    char name[32];
    snprintf(name, sizeof name, "0000:00:%02x.%u", dev, fn);
    const fs::path device = fs::path(s.root + "/sys/bus/pci/devices") / name;
    std::vector<unsigned> out;
    std::error_code ec;
    for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        unsigned long v;
        if (n.rfind("i2c-", 0) == 0 && n.size() > 4 && n.size() <= 10 &&
            n.find_first_not_of("0123456789", 4) == std::string::npos && (v = std::stoul(n.substr(4))) <= 0xFFFFF)
            out.push_back(unsigned(v));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string adapter_name(const System &s, unsigned bus)
{
    std::ifstream f(s.root + "/sys/bus/i2c/devices/i2c-" + std::to_string(bus) + "/name");
    std::string name;
    std::getline(f, name);
    return name.substr(0, 64);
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

} // namespace

LiveBlock read_clock_block(const System &s, unsigned bus)
{
    const std::string node = "/dev/i2c-" + std::to_string(bus);
    const std::string adapter = "i2c-" + std::to_string(bus);
    int fd = s.open(s.root + node);
    if (fd == -ENOENT)
        throw InputError{node + " is missing: the kernel's i2c-dev module is not loaded; load it with "
                                "sudo modprobe i2c-dev, and run again"};
    if (fd == -EACCES || fd == -EPERM)
        throw InputError{"cannot open " + node + ": " + error_text(fd) + "; the read needs root: "
                         "sudo ./fsbcheck --read-block"};
    if (fd < 0)
        throw InputError{"cannot open " + node + ": " + error_text(fd)};

    struct Closer {
        const System &s;
        int fd;
        ~Closer() { s.close(fd); }
    } closer{s, fd};

    unsigned long funcs = 0;
    int r = s.ioctl(fd, I2C_FUNCS, &funcs);
    if (r < 0)
        throw InputError{"cannot ask " + adapter + " what it can do: " + error_text(r)};
    if (!(funcs & I2C_FUNC_SMBUS_READ_BLOCK_DATA))
        throw InputError{adapter + " cannot make an SMBus block read, the probe's one transaction; name the "
                                   "board's SMBus adapter with --bus N (i2cdetect -l lists them)"};
    r = s.ioctl(fd, I2C_SLAVE, reinterpret_cast<void *>(uintptr_t(CLOCK_GENERATOR)));
    if (r == -EBUSY)
        throw InputError{"a kernel driver holds address 0x69 on " + adapter + ", and fsbcheck does not take it "
                         "from it; read the block with that driver unbound, or give a block file"};
    if (r < 0)
        throw InputError{"cannot address 0x69 on " + adapter + ": " + error_text(r)};

    i2c_smbus_data data{};
    i2c_smbus_ioctl_data args{};
    args.read_write = I2C_SMBUS_READ;
    args.command = BLOCK_COMMAND;
    args.size = I2C_SMBUS_BLOCK_DATA;
    args.data = &data;
    r = s.ioctl(fd, I2C_SMBUS, &args);
    LiveBlock b;
    if (r < 0) {
        b.failed = true;
        b.why = error_text(r);
        return b;
    }
    // The kernel refuses a count over 32 itself; a driver that did not
    // would leave more than the buffer holds.
    const unsigned count = data.block[0];
    if (count > I2C_SMBUS_BLOCK_MAX)
        throw InputError{adapter + " gave a byte count of " + std::to_string(count) + ", over the " +
                         std::to_string(I2C_SMBUS_BLOCK_MAX) + " an SMBus block read carries"};
    b.bytes.assign(data.block + 1, data.block + 1 + count);
    return b;
}

} // namespace check
