// Fuzzes fsbcheck's whole check: made-up dumps in (configuration space,
// the block, the port list, and what the adapter answers a live read),
// the status and the text out. Whatever comes in, the run ends with a
// status of 0 to 4 and a text that does not flood the screen; a refusal is
// one line; a live read is made only where the probe would drive, and is
// the probe's one transaction.
#include "tests/fuzz/cpu_bound.h"
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/check.h"
#include "check/dumps.h"
#include "tests/fuzz/check_input.h"
#include "tests/fuzz/json_check.h"
#include "tests/fuzz/fuzz.h"

using fuzzcase::broken;
namespace fs = std::filesystem;

namespace {

const fs::path &folder()
{
    static const fs::path dir = [] {
        fs::path d = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                     ("fsbcheck-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The machine's adapter i2c-0, with i2c-dev loaded: the live read
        // gets as far as the device node.
        fs::create_directories(d / "root/sys/bus/i2c/devices/i2c-0");
        fs::create_directories(d / "root/sys/class/i2c-dev/i2c-0");
        std::ofstream(d / "root/sys/class/i2c-dev/i2c-0/dev") << "89:0\n";
        return d;
    }();
    return dir;
}

std::string saved(const char *name, const std::string &text)
{
    const std::string path = folder() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct Adapter {
    fuzzcheck::Input in;
    std::vector<std::string> calls;
    std::vector<uint16_t> ports; // the direct read's port accesses
    size_t next = 0;             // the controller's next answer, from the block text
};

check::System fake(Adapter &a)
{
    check::System s;
    s.root = folder() / "root";
    s.open = [&a](const std::string &) {
        a.calls.push_back("open");
        return a.in.flags & fuzzcheck::OPEN_FAILS ? -EACCES : 3;
    };
    s.ioctl = [&a](int, unsigned long request, void *arg) {
        if (request == I2C_FUNCS) {
            a.calls.push_back("funcs");
            *static_cast<unsigned long *>(arg) = a.in.flags & fuzzcheck::NO_BLOCK_READS ? 0 : ~0ul;
            return 0;
        }
        if (request == I2C_SLAVE) {
            a.calls.push_back(reinterpret_cast<uintptr_t>(arg) == 0x69 ? "slave" : "slave elsewhere");
            return 0;
        }
        if (request == I2C_SMBUS) {
            auto *args = static_cast<i2c_smbus_ioctl_data *>(arg);
            a.calls.push_back(args->read_write == I2C_SMBUS_READ && args->command == 0 &&
                                      args->size == I2C_SMBUS_BLOCK_DATA
                                  ? "block read"
                                  : "another transaction");
            if (a.in.flags & fuzzcheck::NOTHING_ANSWERS)
                return -ENXIO;
            // What the kernel hands over: a count, and as many bytes as
            // its buffer holds.
            const std::string &b = a.in.block;
            args->data->block[0] = b.empty() ? 0 : uint8_t(b[0]);
            for (size_t i = 1; i < b.size() && i < sizeof args->data->block; i++)
                args->data->block[i] = uint8_t(b[i]);
            return 0;
        }
        a.calls.push_back("ioctl");
        return -ENOTTY;
    };
    s.close = [](int) {};
    // i2c-0's node, as i2c-dev makes it.
    s.node = [](const std::string &) { return check::System::Node{0, true, 89, 0}; };
    // The direct read's controller: it answers the block text's bytes in
    // turn, all ones once they run out.
    s.ioperm = [&a](unsigned, unsigned) {
        a.calls.push_back("ioperm");
        return 0;
    };
    s.inb = [&a](uint16_t port) {
        a.ports.push_back(port);
        return a.next < a.in.block.size() ? uint8_t(a.in.block[a.next++]) : uint8_t(0xFF);
    };
    s.outb = [&a](uint16_t port, uint8_t) { a.ports.push_back(port); };
    // A kernel log from the boot on, without the driver's word.
    s.kernel_log = [] { return check::System::KernelLog{0, true, {}}; };
    return s;
}

// The machine is the dump's board where --read-block asks for a read: its
// sysfs shows the dump's own functions, as root sees them.
void mirror_in_sysfs(const std::string &lspci)
{
    const fs::path devices = folder() / "root/sys/bus/pci/devices";
    fs::remove_all(devices);
    try {
        for (const auto &f : check::parse_lspci(lspci, "dump").functions) {
            char name[32];
            snprintf(name, sizeof name, "0000:00:%02x.%u", f.dev, f.fn);
            fs::create_directories(devices / name);
            std::ofstream(devices / name / "config", std::ios::binary)
                .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
        }
    } catch (const check::InputError &) {
        // fsbcheck refuses the dump itself
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzcase::CpuBound bound;
    Adapter a{fuzzcheck::decode(data, size), {}};
    const fuzzcheck::Input &in = a.in;
    std::vector<std::string> args = {"fsbcheck", "--lspci", in.flags & fuzzcheck::LSPCI_ON_STDIN ? "-" : saved("lspci", in.lspci)};
    const std::string bus = in.flags & fuzzcheck::BUS_FROM_TEXT ? in.ioports.substr(0, in.ioports.find('\n')) : "0";
    mirror_in_sysfs(in.flags & fuzzcheck::READ_BLOCK ? in.lspci : std::string());
    const bool direct = (in.flags & fuzzcheck::READ_BLOCK) && (in.flags & fuzzcheck::HAVE_BLOCK);
    if (direct)
        args.insert(args.end(), {"--read-direct"});
    else if (in.flags & fuzzcheck::READ_BLOCK)
        args.insert(args.end(), {"--read-block", "--bus", bus});
    else if (in.flags & fuzzcheck::BUS_FROM_TEXT)
        args.insert(args.end(), {"--bus", bus});
    else if (in.flags & fuzzcheck::HAVE_BLOCK)
        args.insert(args.end(), {"--block", saved("block", in.block)});
    if (in.flags & fuzzcheck::HAVE_PORTS)
        args.insert(args.end(), {"--ioports", saved("ioports", in.ioports)});
    auto run = [&](std::vector<std::string> words, std::string &o, std::string &e) {
        std::vector<char *> argv;
        for (auto &s : words)
            argv.push_back(s.data());
        const int argc = int(argv.size());
        argv.push_back(nullptr);
        std::istringstream stdin_text(in.lspci);
        std::ostringstream out, err;
        const int status = check::fsbcheck(argc, argv.data(), stdin_text, out, err, fake(a));
        o = out.str(), e = err.str();
        return status;
    };
    std::string o, e;
    const int status = run(args, o, e);
    const std::vector<std::string> text_calls = a.calls;
    const std::vector<uint16_t> text_ports = a.ports;
    a.next = 0;

    // The same verdict as JSON: one object that parses, with the status.
    std::string jo, je;
    a.calls.clear();
    a.ports.clear();
    args.push_back("--json");
    const int json_status = run(args, jo, je);
    if (json_status != status)
        broken("--json ends with another status than the text");
    if (jo.empty() || jo.find('\n') != jo.size() - 1)
        broken("--json wrote other than one object on one line");
    if (!je.empty())
        broken("--json writes to standard error");
    const fuzzcheck::Json j = fuzzcheck::judge_json(jo, status);
    if (j == fuzzcheck::Json::NOT_AN_OBJECT)
        broken("--json printed no JSON object");
    if (j == fuzzcheck::Json::WRONG_STATUS)
        broken("the JSON's status is not the exit status");
    if ((status == check::BAD_INPUT) != (j == fuzzcheck::Json::REFUSAL))
        broken("a refusal without its JSON error, or an error beside a verdict");
    if (a.calls != text_calls || a.ports != text_ports)
        broken("--json made other calls of the adapter, or other port accesses, than the text run");
    a.calls = text_calls;
    a.ports = text_ports;

    // The report says where the probe would touch no controller port.
    const bool nothing = o.find("It would touch no controller port") != std::string::npos;
    if (status < 0 || status > 4)
        broken("a status outside 0-4");
    if (status == check::BAD_INPUT) {
        if (!o.empty())
            broken("a result printed beside a refusal");
        if (e.rfind("fsbcheck: ", 0) != 0 || e.find('\n') != e.size() - 1)
            broken("a refusal that is not one line");
        if (e.size() > 600)
            broken("a refusal that floods the screen");
    } else {
        if (!e.empty())
            broken("a complaint beside a result");
        if (o.rfind("What FSBPROBE.COM would do on this board", 0) != 0)
            broken("a result that is no report");
        size_t lines = 0, at = 0;
        for (size_t nl; (nl = o.find('\n', at)) != std::string::npos; at = nl + 1, lines++)
            if (nl - at > 160)
                broken("a line of the report runs on");
        if (lines > 80)
            broken("a report that floods the screen");
        if (status == check::TOUCHES_NOTHING && !nothing)
            broken("status 3 and the report's words differ");
        // Touching no controller port, it still uses the PCI ports: unsafe
        // only where the list gives them to someone else, and says so.
        if (nothing && status == check::DRIVES_OTHER &&
            o.find("WARNING: the kernel gives 0CF8-0CFF") == std::string::npos)
            broken("a report that touches nothing, unsafe with no PCI port given away");
        if (nothing && status == check::DRIVES_SMBUS)
            broken("a report that touches nothing with a status of one that drives");
        // The last line says the verdict, with the status it ends with.
        const size_t last = o.rfind('\n', o.size() - 2) + 1;
        if (o.rfind("Verdict: ", last) != last ||
            o.substr(o.size() - 11) != "(status " + std::to_string(status) + ")\n")
            broken("the report's last line is not the verdict with its status");
        // A piece wanting makes it "cannot tell", unless the ports the list
        // gives away make it unsafe whatever that piece would have said.
        const bool wanting = o.find("WANTING: ") != std::string::npos;
        if (status == check::CANNOT_TELL && !wanting)
            broken("status 4 without a piece wanting");
        if (wanting && status != check::CANNOT_TELL &&
            !(status == check::DRIVES_OTHER && o.find("\n  WARNING: the kernel gives ") != std::string::npos))
            broken("a piece wanting, and a verdict other than cannot tell or unsafe for ports given away");
    }
    // The direct read: only where the probe would drive, and then on the
    // controller's eight ports and the delay port alone.
    if (direct) {
        if (nothing && (!a.calls.empty() || !a.ports.empty()))
            broken("a port driven where the probe would touch no port");
        uint16_t lo = 0xFFFF, hi = 0;
        for (uint16_t p : a.ports)
            if (p != 0xEB)
                lo = std::min(lo, p), hi = std::max(hi, p);
        if (!a.ports.empty() && hi >= lo && hi - lo > 7)
            broken("the direct read drove ports past the controller's eight");
        if (!a.ports.empty() && a.calls != std::vector<std::string>{"ioperm", "ioperm"})
            broken("ports driven without ioperm for them");
    } else if (in.flags & fuzzcheck::READ_BLOCK) {
    // The live read: only where the probe would drive, and then its one
    // transaction and nothing else.
        if (nothing && !a.calls.empty())
            broken("the bus touched where the probe would touch no port");
        const std::vector<std::string> one = {"open", "funcs", "slave", "block read"};
        for (size_t i = 0; i < a.calls.size(); i++)
            if (i >= one.size() || a.calls[i] != one[i])
                broken("more on the bus than the probe's one block read");
        if (status != check::BAD_INPUT && !nothing && a.calls != one)
            broken("a live outcome without the block read");
    }
    return 0;
}
