// A simulated PC: the chipset that the probe talks to (PCI configuration
// mechanism #1, an SMBus host controller with the clock generator behind
// it), real-mode memory with DOS's structures, the text screen with its BIOS
// data, standard output and the exit. One model; two drivers run the probe
// against it: the host build (platform/sim/host.cpp) and the emulator
// harness, which runs the shipped .COM.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Page-aligned storage, so that an emulator can run on the same bytes.
template <class T> struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U> PageAllocator(const PageAllocator<U> &) {}
    // Zeroed as it is allocated, so that a value-initialised element needs
    // no store of its own (a megabyte a machine, made many times a check).
    // Sound for Memory, which is made whole once and never shrunk and
    // grown again: a new element is always one allocate() zeroed.
    T *allocate(size_t n)
    {
        size_t bytes = (n * sizeof(T) + 4095) & ~size_t(4095);
        void *p = std::aligned_alloc(4096, bytes);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(std::memset(p, 0, bytes));
    }
    template <class U> void construct(U *) {}
    template <class U, class... A> void construct(U *p, A &&...a) { ::new (static_cast<void *>(p)) U(std::forward<A>(a)...); }
    void deallocate(T *p, size_t) { std::free(p); }
    bool operator==(const PageAllocator &) const { return true; }
};
using Memory = std::vector<uint8_t, PageAllocator<uint8_t>>;
} // namespace sim
// Made once, optimised, in machine.cpp: a megabyte copied byte by byte in
// each unoptimised test file that copies a machine took most of the tests'
// time.
extern template class std::vector<uint8_t, sim::PageAllocator<uint8_t>>;
namespace sim {

// Everything the program did that can be seen from outside, in order.
enum class Ev : uint8_t {
    In,         // port read: width, port, value
    Out,        // port write: width, port, value
    Pause,      // the I/O recovery pause
    IrqOff,     // CLI
    IrqOn,      // STI
    Clear,      // video BIOS window clear: value = attr, port = last row << 8 | last col
    Cursor,     // video BIOS cursor set: value = page << 16 | row << 8 | col
    Stdout,     // bytes reached standard output's device or file: value = count
    Stderr,     // bytes written to standard error: value = count
    MemWrite,   // program wrote a byte outside its own memory: addr, value
    Exit,       // value = status
};

struct Event {
    Ev kind;
    uint8_t width = 0;
    uint16_t port = 0;
    uint32_t value = 0;
    bool irq = true; // the interrupt flag at the moment of the event
    uint32_t addr = 0;

    bool operator==(const Event &) const = default;
};

std::string describe(const Event &e);

// Configuration space of bus 0, reached through 0xCF8 / 0xCFC-0xCFF.
// Functions nobody added read as all ones, as on a real bus.
class Pci {
public:
    void add(uint8_t dev, uint8_t fn = 0);
    void set8(uint8_t dev, uint8_t fn, uint8_t reg, uint8_t v);
    void set16(uint8_t dev, uint8_t fn, uint8_t reg, uint16_t v);
    void set32(uint8_t dev, uint8_t fn, uint8_t reg, uint32_t v);

    static bool claims(uint16_t port) { return port == 0xCF8 || (port >= 0xCFC && port <= 0xCFF); }
    uint32_t read(uint8_t width, uint16_t port);
    void write(uint8_t width, uint16_t port, uint32_t v);

    // A function whose registers are known only up to `bytes` (a partial
    // dump): reads past that are recorded as dev << 11 | fn << 8 | reg.
    void limit_known(uint8_t dev, uint8_t fn, unsigned bytes);
    std::vector<uint16_t> unknown_reads;
    // A function's 256 bytes, or null when nobody added it.
    const std::vector<uint8_t> *function(uint8_t dev, uint8_t fn) const;

    uint32_t config_address = 0;

private:
    std::map<uint16_t, unsigned> known_; // key: dev << 3 | fn
    std::map<uint16_t, std::vector<uint8_t>> space_; // key: dev << 3 | fn
};

// The SMBus host controller's register block and what it answers. The
// clock generator behind it is the block a test gives; the controller's
// status is scripted read by read, so every poll and wait can be driven.
struct Smbus {
    uint16_t base = 0; // the block decodes base .. base+7; 0: not present
    std::vector<uint8_t> status; // successive status reads
    uint8_t status_after = 0xFF; // once the script has run out
    // Or, once it has run out, answer as a working controller does: idle
    // after a clear, ready after the start and after each acknowledged
    // byte, finished once `count` bytes have been read since the start.
    bool reactive_after = false;
    uint8_t reactive_status = 0xFF;
    size_t block_reads_at_start = 0;
    uint8_t count = 0;           // what the count register reads
    std::vector<uint8_t> block;  // successive block data reads
    uint8_t block_after = 0xFF;

    size_t status_reads = 0, block_reads = 0;

    bool claims(uint16_t port) const { return base && port >= base && port - base < 8; }
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t v);

    // A controller and clock generator that behave: idle at once, ready at
    // the first read of every poll, finished after byte `finish_after`
    // (1-based; 0: never shows finished).
    static Smbus behaving(uint16_t base, std::vector<uint8_t> block, int finish_after = -1);
};

// The sizes the BIOS data area records for the screen.
struct ScreenMode {
    uint8_t cols = 80;
    uint8_t rows_m1 = 24; // 0: an adapter that keeps no row count (CGA, MDA)
};

class Machine {
public:
    Machine();

    // ---- memory ------------------------------------------------------
    static constexpr uint32_t MEM_SIZE = 0x100000;
    Memory mem; // one real-mode megabyte
    static uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }
    uint8_t peek8(uint16_t seg, uint16_t off) const { return mem[linear(seg, off) % MEM_SIZE]; }
    uint16_t peek16(uint16_t seg, uint16_t off) const;
    void poke8(uint16_t seg, uint16_t off, uint8_t v) { mem[linear(seg, off) % MEM_SIZE] = v; }
    void poke16(uint16_t seg, uint16_t off, uint16_t v);
    void poke_bytes(uint16_t seg, uint16_t off, const std::string &bytes);
    std::string peek_bytes(uint16_t seg, uint16_t off, size_t n) const;

    // ---- DOS structures ----------------------------------------------
    void make_psp(uint16_t seg, uint16_t parent, uint16_t env);
    // The command tail at PSP offset 80h: `length` as the length byte (the
    // text's own by default), the text, and a CR behind it unless `cr` is
    // off. Bytes past the text up to offset FFh are left as they are.
    void set_command_tail(uint16_t psp_seg, const std::string &text, int length = -1, bool cr = true);
    // An environment block of `paragraphs` paragraphs at `seg` with its MCB
    // at seg-1; `content` is laid from offset 0, the rest filled with `fill`.
    void make_env(uint16_t seg, uint16_t paragraphs, const std::string &content, char mcb_sig = 'M',
                  uint8_t fill = 0);
    uint16_t current_psp = 0;

    // The root interpreter's environment block as DOS's structures describe
    // it: up the parent chain (64 hops at most) to the PSP that names
    // itself, its environment field, the MCB's size. Zero size when the
    // chain or the field is broken.
    struct Block {
        uint32_t start = 0, size = 0;
    };
    Block root_environment() const;

    // ---- the program's writes to memory it does not own ----------------
    void program_write8(uint32_t addr, uint8_t v);
    // Reads of memory outside the program's own 64 KiB: DOS's and the
    // BIOS's structures, counted, not logged.
    size_t foreign_reads = 0;
    void count_read(uint32_t addr);

    // ---- hardware -----------------------------------------------------
    Pci pci;
    Smbus smbus;
    // Or a controller outside the simulation: the 8-bit accesses to the
    // controller's block and to the delay port go to these instead (a
    // check that drives a real board's controller through the probe's
    // own code).
    struct Outside {
        void *ctx = nullptr;
        uint8_t (*in)(void *ctx, uint16_t port) = nullptr;
        void (*out)(void *ctx, uint16_t port, uint8_t v) = nullptr;
    } outside;
    bool irq_enabled = true; // kept current by the driver
    uint32_t io_read(uint8_t width, uint16_t port);
    void io_write(uint8_t width, uint16_t port, uint32_t v);
    bool stops_at(uint16_t port); // stop_at_controller, below
    void io_pause() { log({Ev::Pause}); }
    void set_irq(bool on);

    // ---- video BIOS and text screen (B800:0000, BDA at 0040:0000) ------
    // Eight pages, each filled with '#' in fill_attr, every cursor at 0,0,
    // page 0 shown. The cell accessors below work on the shown page.
    void set_screen(ScreenMode m, uint8_t fill_attr = 0x07);
    void set_active_page(uint8_t page);
    uint8_t active_page() const;
    uint16_t bios_read_cell(uint8_t page); // attribute << 8 | character
    uint8_t bios_read_attr(uint8_t page);
    void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right);
    void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col);
    size_t video_calls = 0; // INT 10h calls of any function
    uint8_t screen_rows() const;
    uint8_t screen_cols() const;
    uint8_t cell_char(int row, int col) const;
    uint8_t cell_attr(int row, int col) const;
    void set_cell(int row, int col, uint8_t ch, uint8_t attr);
    std::pair<uint8_t, uint8_t> cursor(uint8_t page = 0) const; // row, col

    // ---- DOS services -------------------------------------------------
    // Where standard output goes, and the device information word that
    // INT 21h AX=4400h gives for it as DOS words it: the console, the NUL
    // device, or a file not yet written (bit 6 set, drive C:). Only bit 7
    // tells a device from a file.
    enum class Stdout : uint8_t { Console, Nul, File };
    static constexpr uint16_t DEVICE_WORD[] = {0x80D3, 0x8084, 0x0042};
    Stdout stdout_to = Stdout::Console;
    std::string stdout_bytes; // what reached the console or the file
    std::string stderr_bytes;
    uint16_t dos_ioctl_info(uint16_t handle) const;
    void dos_write(uint16_t handle, const uint8_t *buf, uint16_t len);
    void dos_terminate(uint8_t status);
    int exit_status = -1; // -1: still running

    // ---- the record ---------------------------------------------------
    // Every event goes to `observer` when one is set, and into `trace`
    // unless keep_trace is off (a fuzzer checks as it goes, not afterwards).
    std::vector<Event> trace;
    bool keep_trace = true;
    void (*observer)(void *ctx, const Event &e) = nullptr;
    void *observer_ctx = nullptr;
    void log(Event e);
    std::vector<Event> events(Ev kind) const;

    // The longest run the probe can make logs about 270,000 events; one
    // that goes past this bound has hung. The driver's on_runaway ends it
    // (the host build unwinds the run); events past the bound are dropped.
    static constexpr size_t MAX_EVENTS = 1'000'000;
    size_t events_logged = 0;
    bool runaway = false;
    void (*on_runaway)() = nullptr;
    // A run for the discovery alone ends, through on_runaway too, at the
    // program's first access to a port that is neither configuration
    // space's nor the delay port: what comes after it is the controller's.
    bool stop_at_controller = false;

    static constexpr uint16_t DELAY_PORT = 0xEB;
};

} // namespace sim
