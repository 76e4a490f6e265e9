// The platform the probe's code links against in the host build: every
// operation goes to the one simulated machine of the current run.
#include "platform/sim/host.h"

#include <cstring>

#include "hw/pci.h"
#include "hw/smbus.h"
#include "platform/dos/services.h"
#include "platform/platform.h"

int fsbprobe_main(); // the program's main, renamed in the host build

// The program's variables live in sections of their own in the host build
// (see CMakeLists.txt), so a run can start them as a loader would: .bss
// zeroed, .data from the image.
extern "C" {
extern uint8_t __start_fsbprog_bss[], __stop_fsbprog_bss[];
extern uint8_t __start_fsbprog_data[], __stop_fsbprog_data[];
}

namespace sim {

namespace {

Machine *machine;

struct ProcessEnded {
    uint8_t status;
};

// Thrown when the run logs more events than any run of the probe can: it
// has hung, and the run is ended where it stands.
struct RunAway {};

[[noreturn]] void run_away()
{
    throw RunAway{};
}

Machine &m()
{
    return *machine;
}

// Byte loops, not memset or memcpy: the sanitizers' red zones between the
// globals lie inside these sections, and the loader may touch them.
__attribute__((no_sanitize_address)) void copy_bytes(uint8_t *dst, const uint8_t *src, size_t n)
{
    for (size_t i = 0; i < n; i++)
        dst[i] = src ? src[i] : 0;
}

// The image of the program's initialised data, taken before any run.
std::vector<uint8_t> take_data_image()
{
    std::vector<uint8_t> image(size_t(__stop_fsbprog_data - __start_fsbprog_data));
    copy_bytes(image.data(), __start_fsbprog_data, image.size());
    return image;
}
const std::vector<uint8_t> data_image = take_data_image();

void load_program()
{
    copy_bytes(__start_fsbprog_bss, nullptr, size_t(__stop_fsbprog_bss - __start_fsbprog_bss));
    copy_bytes(__start_fsbprog_data, data_image.data(), data_image.size());
}

} // namespace

int run_in_process(Machine &mach, const std::function<void()> &body)
{
    machine = &mach;
    mach.on_runaway = run_away;
    load_program();
    try {
        runtime_init();
        body();
    } catch (const ProcessEnded &) {
    } catch (const RunAway &) {
    }
    mach.on_runaway = nullptr;
    machine = nullptr;
    return mach.exit_status;
}

int run_program(Machine &mach)
{
    return run_in_process(mach, [&] {
        fsbprobe_main();
        mach.dos_terminate(0); // main returned: the start-up's own exit
    });
}

ProgramView program_view()
{
    return {data, byte_count, bytes_received, word_data, SMBus_Port, pci_direct};
}

} // namespace sim

using sim::m;

uint8_t port_in8(uint16_t port)
{
    return uint8_t(m().io_read(8, port));
}

uint16_t port_in16(uint16_t port)
{
    return uint16_t(m().io_read(16, port));
}

uint32_t port_in32(uint16_t port)
{
    return m().io_read(32, port);
}

void port_out8(uint16_t port, uint8_t value)
{
    m().io_write(8, port, value);
}

void port_out32(uint16_t port, uint32_t value)
{
    m().io_write(32, port, value);
}

void irq_disable()
{
    m().set_irq(false);
}

void irq_enable()
{
    m().set_irq(true);
}

void io_pause()
{
    m().io_pause();
}

uint8_t far_read8(uint16_t seg, uint16_t off)
{
    m().count_read(sim::Machine::linear(seg, off));
    return m().peek8(seg, off);
}

uint16_t far_read16(uint16_t seg, uint16_t off)
{
    m().count_read(sim::Machine::linear(seg, off));
    return m().peek16(seg, off);
}

uint8_t own_psp_byte(uint8_t off)
{
    return m().peek8(m().current_psp, off);
}

void far_write8(uint16_t seg, uint16_t off, uint8_t value)
{
    m().program_write8(sim::Machine::linear(seg, off), value);
}

uint16_t dos_current_psp()
{
    return m().current_psp;
}

uint16_t dos_ioctl_info(uint16_t handle)
{
    return m().dos_ioctl_info(handle);
}

void dos_write(uint16_t handle, const char *buf, uint16_t len)
{
    m().dos_write(handle, reinterpret_cast<const uint8_t *>(buf), len);
}

void dos_terminate(uint8_t status)
{
    m().dos_terminate(status);
    throw sim::ProcessEnded{status};
}

uint8_t bios_read_attr(uint8_t page)
{
    return m().bios_read_attr(page);
}

void bios_clear_window(uint8_t attr, uint8_t last_row, uint8_t last_col)
{
    m().bios_scroll_up(0, attr, 0, 0, last_row, last_col);
}

void bios_home_cursor(uint8_t page)
{
    m().bios_set_cursor(page, 0, 0);
}
