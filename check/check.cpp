#include "check/check.h"

#include <cerrno>
#include <ostream>

#include "check/direct.h"
#include "check/evidence.h"
#include "check/json.h"
#include "check/options.h"
#include "check/report.h"
#include "check/board.h"
#include "hw/smbus.h"

namespace check {

// Whose register 0x80 I/O decoding bit is, on the board itself: the
// kernel's driver for the controller turns it on where the firmware left
// it off, and says so in the kernel's log ("I/O space not enabled, trying
// manually", after the function's name); it never sets host enable, nor
// clears either. A log that reaches back to the boot without that line
// leaves the bit the firmware's; one that does not reach back, or cannot
// be read, leaves it perhaps the driver's.
namespace {

Verdict::DecodingFrom decoding_from(const System &sys, const ConfigRead &base_register)
{
    const System::KernelLog log = sys.kernel_log ? sys.kernel_log() : System::KernelLog{-ENOSYS, false, {}};
    const std::string said = function_name(base_register.dev, base_register.fn) + ": I/O space not enabled";
    for (const std::string &line : log.lines)
        if (line.find(said) != std::string::npos)
            return Verdict::DRIVER_LOGGED;
    return log.error == 0 && log.from_boot ? Verdict::AS_READ : Verdict::MAYBE_DRIVERS;
}

} // namespace

Verdict verdict_of(const Options &o, const System &sys, std::istream &in)
{
    Evidence e = weigh(o, sys, in);
    const Discovery d = discover(e.board, as_root(o));
    // The adapters this machine binds to the base register's function,
    // where the board is this machine.
    std::vector<unsigned> adapters;
    if (e.board.here)
        adapters = adapters_on(sys, d.base_register.dev, d.base_register.fn);
    weigh_block_for_board(e.block, d.refusal == BASE_OK, d.direct && d.refusal == BASE_OK);
    // The function whose register gives the base, as this machine's sysfs
    // shows it: the driver bound to it.
    const FunctionInSysfs function =
        e.board.here ? function_in_sysfs(sys, d.base_register.dev, d.base_register.fn) : FunctionInSysfs{};
    // The block read on the board itself, only where the probe would
    // drive a controller.
    if (o.read_block && d.refusal == BASE_OK) {
        const unsigned bus = adapter_for(o.bus, adapters, d.base_register.dev, d.base_register.fn);
        const std::string name = adapter_name(sys, bus);
        e.block = weigh_live(read_clock_block(sys, bus, as_root(o)),
                             "i2c-" + std::to_string(bus) + (name.empty() ? "" : " (" + shown_name(name) + ")"),
                             function_of_adapter(sys, bus));
    }
    // Or the probe's own read, on the controller's ports.
    if (o.read_direct && d.refusal == BASE_OK)
        e.block = read_direct(sys, e, d, function, as_root(o));
    const std::string bound = function.module.empty() ? function.driver : function.module;
    Asked asked{o.bus, o.read_block || o.read_direct, as_root(o), bound, e.board.here};
    if (e.board.here && d.direct && (d.base_register.value & IO_DECODING))
        asked.decoding_from = decoding_from(sys, d.base_register);
    return judge(e, d, adapters, asked);
}

int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err, const System &sys)
{
    // A refusal of the command line itself is JSON too where it asks for it.
    const bool as_json = asks_for_json(argc, argv);
    try {
        const Options o = parse_options(argc, argv);
        if (o.help) {
            out << help_text();
            return 0;
        }
        if (o.version) {
            out << "fsbcheck " << version() << "\n";
            return 0;
        }
        const Verdict v = verdict_of(o, sys, in);
        out << (o.json ? json(v) : report(v));
        return v.status;
    } catch (const InputError &e) {
        if (as_json)
            out << json(e);
        else
            err << "fsbcheck: " << e.text() << "\n";
        return BAD_INPUT;
    }
}

int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err)
{
    return fsbcheck(argc, argv, in, out, err, this_machine());
}

} // namespace check
