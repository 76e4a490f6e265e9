#include "check/direct.h"

#include <cerrno>
#include <cstring>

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
    const System &s;
    uint16_t base;
    std::vector<std::pair<uint16_t, uint8_t>> reads; // controller reads: offset, value
};

uint8_t wire_in(void *ctx, uint16_t port)
{
    Wire &w = *static_cast<Wire *>(ctx);
    const uint8_t v = w.s.inb(port);
    if (port != THE_DELAY_PORT)
        w.reads.push_back({uint16_t(port - w.base), v});
    return v;
}

void wire_out(void *ctx, uint16_t port, uint8_t v)
{
    static_cast<Wire *>(ctx)->s.outb(port, v);
}

} // namespace

BlockEvidence read_direct(const System &s, const Evidence &e, const Discovery &d, const FunctionInSysfs &f,
                          const std::string &as_root)
{
    const ConfigRead &r = d.base_register;
    const std::string where = bdf(r.dev, r.fn), eight = ports(d.base, d.base + 7u);
    const std::string no = "--read-direct drives nothing: ";
    // What the kernel has bound to the controller's function.
    if (!f.driver.empty()) {
        const std::string &module = f.module;
        if (module.empty())
            refuse(no + "the kernel's driver " + f.driver + " is bound to " + where + ", the function whose register "
                   "gives the base, and it is built into the kernel; unbind it first (echo 0000:" + where +
                   " | sudo tee /sys/bus/pci/drivers/" + f.driver + "/unbind), and run again");
        refuse(no + "the kernel's driver " + module + " is bound to " + where + ", the function whose register gives "
               "the base, and drives the same registers; unload it first (sudo modprobe -r " + module + "), run "
               "again, and load it afterwards (sudo modprobe " + module + ")");
    }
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
    // Any owner of the eight but the base's own function forbids the read.
    const std::vector<std::string> owners = owners_over(e.ports, d.base, d.base + 7u, function_name(r.dev, r.fn));
    if (!owners.empty())
        refuse(no + e.ports.file + " gives " + eight + " to " + owners[0] +
               (owners.size() > 1 ? " and " + std::to_string(owners.size() - 1) + " more" : std::string()) +
               ", not to " + where + " alone; unload that driver, or read the block another way");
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
                   std::strerror(EPERM) + "): run it as root (" + as_root + "); where that is refused too, the "
                   "kernel is locked down (Secure Boot, or lockdown=), which forbids port access from user space");
        if (err < 0)
            refuse(no + "ioperm for port " + ports(from, from + count - 1) + " failed: " + std::strerror(-err));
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

    BlockEvidence b;
    b.from = BlockEvidence::DIRECT;
    b.adapter = "the controller's ports " + eight + ", driven directly";
    b.block.bytes.assign(got.data, got.data + got.bytes_received);
    b.replayed = true;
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
