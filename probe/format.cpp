#include "probe/format.h"

#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"

#include "platform/platform.h"
#include "probe/decode.h"

uint8_t shown_dev, shown_byte;
uint16_t shown_free;

// A value's variable and how it is shown: the bytes to read (high
// nibble) and the hex digits to show (low nibble; one digit shows a byte's
// low nibble), or no digits for decimal; or a string.
enum : uint8_t {
    HEX8 = 0x12,
    HEX16 = 0x24,
    HEX32 = 0x48,
    NIBBLE = 0x11,
    DEC8 = 0x10,
    DEC16 = 0x20,
    STR = 0xFF,
};
struct Value {
    const void *at;
    uint8_t shown;
} __attribute__((packed));
static const Value values[] = {
    {&pci_dev3_id, HEX32},  {&pci_selector, HEX8},  {&shown_dev, HEX8},     {&pci_base_loc, HEX8},
    {&pci_base_raw, HEX16}, {&SMBus_Port, HEX16},   {&byte_count, DEC8},    {&bytes_received, DEC8},
    {&shown_byte, HEX8},    {nullptr, 0} /* 0x0A: the line end */, {&data[FSB_BYTE], HEX8}, {&data[FSB_BYTE], NIBBLE},
    {&env_root, HEX16},     {&env_segment, HEX16},  {&env_size, DEC16},     {&shown_free, DEC16},
    {&refused_word, STR},
};

// Long enough for every line the program builds: the longest is a row of
// 16 block bytes. Room is kept for the line end.
static char line[128];
static uint8_t fill;

static const char *take_line()
{
    line[fill++] = '\n';
    line[fill] = 0;
    fill = 0;
    return line;
}

// A line end writes the line out; the last two places are kept for it.
static void put(char c)
{
    if (c == '\n')
        printf(take_line());
    else if (fill < sizeof line - 2)
        line[fill++] = c;
}

static void put_value(const Value &v)
{
    const uint8_t *p = (const uint8_t *)v.at;
    if (v.shown == STR) {
        fmt(*(const char *const *)p);
        return;
    }
    uint32_t n = 0;
    for (uint8_t k = v.shown >> 4; k--;)
        n = n << 8 | p[k]; // little-endian
    uint8_t width = v.shown & 0x0F, base = width ? 16 : 10;
    char digits[10];
    uint8_t k = 0;
    do {
        digits[k++] = "0123456789ABCDEF"[n % base];
        n /= base;
    } while (width ? k < width : n != 0);
    while (k)
        put(digits[--k]);
}

void fmt(const char *text)
{
    for (; *text; text++) {
        uint8_t c = (uint8_t)*text;
        if (c < 0x20 && c != '\n')
            put_value(values[c - 1]);
        else
            put((char)c);
    }
}

const char *nth_text(const char *list, uint8_t n)
{
    while (n--)
        while (*list++)
            ;
    return list;
}

void say_error()
{
    eprint(take_line());
}
