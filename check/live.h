// The running Linux, as far as fsbcheck looks at it: files under a root
// (sysfs, /proc/ioports) and the i2c-dev device of an SMBus adapter,
// through which it makes the probe's one transaction itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace check {

// The narrow face to the machine: a root for its files ("" on the machine
// itself, a fake tree's folder in the tests) and an i2c-dev device's open,
// ioctl and close, as the C library's but with -errno for -1.
struct System {
    std::string root;
    std::function<int(const std::string &path)> open;
    std::function<int(int fd, unsigned long request, void *arg)> ioctl;
    std::function<void(int fd)> close;
    // What a path is, as stat(2) tells it, without opening it: 0 or -errno,
    // whether it is a character device, and its device number.
    struct Node {
        int error = 0;
        bool character = false;
        unsigned major = 0, minor = 0;
    };
    std::function<Node(const std::string &path)> node;
    // Port access for the direct read: ioperm's grant of `count` ports
    // from `from` (0 or -errno), and one 8-bit access each.
    std::function<int(unsigned from, unsigned count)> ioperm;
    std::function<uint8_t(uint16_t port)> inb;
    std::function<void(uint16_t port, uint8_t v)> outb;
    // A write of `text` to a sysfs file (a driver's unbind or bind), 0 or
    // -errno; the path is under `root`.
    std::function<int(const std::string &path, const std::string &text)> write;
    // The kernel's log as /dev/kmsg gives it (root only): its records'
    // texts, and whether it still starts at the boot's first record.
    struct KernelLog {
        int error = 0;
        bool from_boot = false;
        std::vector<std::string> lines;
    };
    std::function<KernelLog()> kernel_log;
};
// This machine: its own files, the C library's calls.
System this_machine();

// The i2c adapters the kernel binds to PCI function 00:DD.F of domain 0:
// the N of each i2c-N below the function's device in sysfs, ascending.
std::vector<unsigned> adapters_on(const System &s, uint8_t dev, uint8_t fn);
// The adapter's name as the kernel gives it, "" when it gives none.
std::string adapter_name(const System &s, unsigned bus);
// Every adapter the kernel has, ascending.
std::vector<unsigned> all_adapters(const System &s);

// A PCI function of domain 0's bus 0 as sysfs shows it: its device ID (0
// where sysfs does not say) and the driver bound to it, by its module's
// name where it has one ("" for none bound).
struct FunctionInSysfs {
    bool found = false;
    uint8_t dev = 0, fn = 0;
    uint16_t device_id = 0;
    std::string driver, module;
};
FunctionInSysfs function_in_sysfs(const System &s, uint8_t dev, uint8_t fn);
// The function whose folder holds adapter i2c-N, where one does.
FunctionInSysfs function_of_adapter(const System &s, unsigned bus);

// The adapter to read the block on: `bus` when given (>= 0), else the one
// adapter on the function 00:DD.F whose register gives the base (`found`).
// Throws when there is none to read on, or more than one to choose from.
unsigned adapter_for(long bus, const std::vector<unsigned> &found, uint8_t dev, uint8_t fn);

// The probe's one transaction, made through the kernel's driver: an SMBus
// block read, command 0x00, from 7-bit address 0x69 on adapter i2c-N. A
// read made that failed is `failed`, with why, and `silent` when nothing
// answered at 0x69; anything that keeps it from being made at all throws
// InputError, saying what to do.
struct LiveBlock {
    bool failed = false;
    bool silent = false;
    std::string why;
    std::vector<uint8_t> bytes;
    // What the kernel handed over past the count: its buffer's 32 bytes,
    // for a driver that reports no count.
    std::vector<uint8_t> buffer;
};
// `as_root`: the command line as root, for the advice where root is missing.
LiveBlock read_clock_block(const System &s, unsigned bus, const std::string &as_root = "sudo ./fsbcheck --read-block");

} // namespace check
