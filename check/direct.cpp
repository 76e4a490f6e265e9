#include "check/direct.h"

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hw/smbus.h"
#include "platform/sim/host.h"

namespace check {

namespace {

enum : uint16_t {
    THE_DELAY_PORT = sim::Machine::DELAY_PORT,
    CONTROLLER_PORTS = 8, // the registers the probe drives: base to base + 7
};

// The real ports, through the machine's face, with every access kept.
struct Wire {
    // A reference, so the System must outlive the Wire; read_direct keeps both alive for the whole
    // run.
    const System &s;
    uint16_t base;
    std::vector<std::pair<uint16_t, uint8_t>> reads; // controller reads: offset, value
};

// ctx is the Wire that read_direct puts in m.outside. The log holds the offset, not the port: with
// base 0x5000, a read of 0x5005 is kept as offset 5. Reads of the delay port still reach the
// hardware but stay out of the log, since they are no register of the controller.
uint8_t wire_in(void *ctx, uint16_t port)
{
    Wire &w = *static_cast<Wire *>(ctx);
    const uint8_t v = w.s.inb(port);
    if (port != THE_DELAY_PORT)
        w.reads.push_back({uint16_t(port - w.base), v});
    return v;
}

// Writes go straight through and are not logged; the replay is built from what the controller
// answered.
void wire_out(void *ctx, uint16_t port, uint8_t v)
{
    static_cast<Wire *>(ctx)->s.outb(port, v);
}

// The kernel's own word on port access from user space: lockdown=
// (or Secure Boot) names its mode in brackets, "none [integrity] ...".
// `known`: whether the kernel says at all.
struct Lockdown {
    bool known = false;
    std::string mode; // "" for none
};

Lockdown lockdown_of(const System &s)
{
    std::ifstream f(s.root + "/sys/kernel/security/lockdown");
    std::string line;
    if (!std::getline(f, line))
        return {};
    const size_t open = line.find('['), close = line.find(']', open);
    const std::string mode =
        open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
    return {true, mode == "none" ? "" : mode};
}

// Signals that would end fsbcheck while the driver is unbound: held
// until it is bound again, then taken and told.
const int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t held_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : HELD_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

} // namespace

BlockEvidence read_direct(const System &s, const Evidence &e, const Discovery &d, const FunctionInSysfs &f,
                          const std::string &as_root)
{
    const ConfigRead &r = d.base_register;
    const std::string where = bdf(r.dev, r.fn), eight = ports(d.base, d.base + 7u);
    const std::string function = function_name(r.dev, r.fn);
    const std::string no = "--read-direct drives nothing: ";
    // Lockdown first: where the kernel forbids port access, root cannot
    // have it either.
    const Lockdown locked = lockdown_of(s);
    if (!locked.mode.empty())
        refuse(no + "the kernel is locked down (" + locked.mode + ", as /sys/kernel/security/lockdown says: Secure Boot, "
               "or lockdown= on its command line), which forbids port access from user space; read the block with "
               "--read-block instead, or boot without lockdown");
    const PciFunction *config = function_at(e.board.functions, r.dev, r.fn);
    if (!config || config->bytes.size() < 0x0C || config->bytes[0x0B] != 0x0C || config->bytes[0x0A] != 0x05)
        refuse(no + where + " is not an SMBus controller by its class code (" +
               (config && config->bytes.size() >= 0x0C ? hex(unsigned(config->bytes[0x0B] << 8 | config->bytes[0x0A]), 4)
                                                       : std::string("none")) +
               ", where an SMBus controller's is 0x0C05): a guess at a device is never driven from Linux");
    if (e.ports.state != PortList::LISTED)
        refuse(no + "it needs this machine's own /proc/ioports, read as root, to show that no one else has " + eight +
               "; run it as root (" + as_root + ")");
    if (!has_addresses(e.ports.ranges))
        refuse(no + e.ports.file + " shows no addresses (Linux shows them to root only), so who has " + eight +
               " cannot be told; run it as root (" + as_root + ")");
    // Any owner of the eight but the base's own function, and its driver
    // where one is bound, forbids the read.
    std::vector<std::string> owners;
    for (const std::string &o : owners_over(e.ports, d.base, d.base + 7u, function))
        if (f.driver.empty() || o != f.driver)
            owners.push_back(o);
    if (!owners.empty())
        refuse(no + e.ports.file + " gives " + eight + " to " + owners[0] +
               (owners.size() > 1 ? " and " + std::to_string(owners.size() - 1) + " more" : std::string()) +
               ", not to " + where + (f.driver.empty() ? "" : " and its driver " + f.driver) +
               " alone; read the block another way");
    // The delay port is written on the machine too: nothing may hold it.
    const std::vector<std::string> delay = owners_over(e.ports, THE_DELAY_PORT, THE_DELAY_PORT, "");
    if (!delay.empty())
        refuse(no + e.ports.file + " gives " + ports(THE_DELAY_PORT, THE_DELAY_PORT) + ", the delay port the probe "
               "writes, to " + delay[0] + ", where nothing should hold it");
    if (!s.ioperm)
        refuse(no + "this machine gives no port access");
    for (const auto &[from, count] : {std::pair<unsigned, unsigned>{d.base, CONTROLLER_PORTS}, {THE_DELAY_PORT, 1}}) {
        const int err = s.ioperm(from, count);
        if (err == -EPERM)
            refuse(no + "the kernel refused access to port " + ports(from, from + count - 1) + " (ioperm: " +
                   std::strerror(EPERM) + "): run it as root (" + as_root + ")" +
                   (locked.known ? "" : "; where that is refused too, the kernel may be locked down (Secure "
                                             "Boot, or lockdown=), which forbids port access from user space"));
        if (err < 0)
            refuse(no + "ioperm for port " + ports(from, from + count - 1) + " failed: " + std::strerror(-err));
    }

    // The driver bound to the function drives the same registers: it is
    // unbound from this function alone for the read, through sysfs, and
    // bound again, whatever the read gives. The signals that would end
    // fsbcheck in between wait until it is bound again.
    const std::string drivers = "/sys/bus/pci/drivers/" + f.driver;
    const std::string linked = s.root + "/sys/bus/pci/devices/" + function + "/driver";
    auto bound = [&] {
        std::error_code ec;
        return std::filesystem::exists(linked, ec);
    };
    const sigset_t held = held_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    const auto started = std::chrono::steady_clock::now();
    if (!f.driver.empty()) {
        const int err = s.write ? s.write(s.root + drivers + "/unbind", function) : -ENOSYS;
        if (err < 0 || bound()) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            refuse(no + "the kernel's driver " + f.driver + " could not be unbound from " + where + " (" +
                   (err < 0 ? std::strerror(-err) : "still bound after the write") + ")");
        }
    }
    // The probe's own read, its accesses going to the board.
    Wire wire{s, d.base, {}};
    sim::Machine m;
    m.smbus.base = d.base;
    m.outside = {&wire, wire_in, wire_out};
    sim::run_in_process(m, [&] {
        SMBus_Port = d.base;
        SMBus_Block_Read();
    });
    const sim::ProgramView got = sim::program_view();
    // The driver bound again, and a signal that came meanwhile taken.
    Rebinding again;
    if (!f.driver.empty()) {
        again.driver = f.driver;
        const int err = s.write ? s.write(s.root + drivers + "/bind", function) : -ENOSYS;
        again.failed = err < 0 || !bound();
        again.command = "echo " + function + " | sudo tee " + drivers + "/bind";
        again.ms = unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  started).count());
    }
    sigset_t pending;
    sigpending(&pending);
    int signal = 0;
    for (int sig : HELD_SIGNALS)
        if (sigismember(&pending, sig)) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            sigwait(&one, &signal);
        }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (signal)
        refuse("interrupted by " + std::string(sigabbrev_np(signal) ? "SIG" + std::string(sigabbrev_np(signal))
                                                                    : std::to_string(signal)) +
               " during the direct read: nothing is told" +
               (again.driver.empty() ? std::string()
                : again.failed        ? "; the kernel's driver " + f.driver + " could not be bound to " + where +
                                           " again: " + again.command
                                      : "; the kernel's driver " + f.driver + " is bound to " + where + " again"));

    BlockEvidence b;
    b.from = BlockEvidence::DIRECT;
    b.adapter = "the controller's ports " + eight + ", driven directly";
    b.block.bytes.assign(got.data, got.data + got.bytes_received);
    b.replayed = true;
    b.rebinding = again;
    b.replay.base = d.base;
    b.replay.status_after = 0xFF;
    for (const auto &[offset, v] : wire.reads) {
        if (offset == 0)
            b.replay.status.push_back(v);
        else if (offset == 5)
            b.replay.count = v;
        else if (offset == 7)
            b.replay.block.push_back(v);
    }
    return b;
}

} // namespace check
