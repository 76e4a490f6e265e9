#include "probe/format.h"

#include "env/environment.h"
#include "hw/pci.h"
#include "hw/smbus.h"

#include "platform/platform.h"
#include "probe/decode.h"

uint8_t shown_dev, shown_byte, shown_status, shown_ended, base_why;
uint16_t shown_port;
bool shown_fsb_byte, shown_root;

// A value's variable and how it is shown: one byte or two (a dword is
// shown as its two words, the high one first), and the hex digits to show
// (low nibble; one digit shows a byte's low nibble), or no digits for
// decimal; or a string, shown as it stands.
enum : uint8_t {
    BYTES2 = 0x20,
    HEX8 = 0x02,
    HEX16 = BYTES2 | 0x04,
    NIBBLE = 0x01,
    DEC8 = 0x00,
    DEC16 = BYTES2,
    STR = 0xFF,
};
// The high word of a dword.
#define HIGH(var) ((const uint8_t *)&(var) + 2)
struct Value {
    const void *at;
    uint8_t shown;
} __attribute__((packed));
static const Value values[] = {
    {HIGH(pci_dev3_id), HEX16}, {&pci_selector, HEX8},  {&shown_dev, HEX8},     {&pci_base_loc, HEX8},
    {&pci_base_raw, HEX16},     {&SMBus_Port, HEX16},   {&byte_count, DEC8},    {&bytes_received, DEC8},
    {&shown_byte, HEX8},        {nullptr, 0} /* 0x0A: the line end */, {&data[FSB_BYTE], HEX8},
    {&data[FSB_BYTE], NIBBLE},  {nullptr, 0} /* 0x0D: CR */, {&env_segment, HEX16},  {&env_size, DEC16},
    {&env_free, DEC16},         {&refused_word, STR},   {&env_need, DEC16},     {&shown_port, HEX16},
    {HIGH(pci_base_id), HEX16}, {HIGH(pci_base_class), HEX16}, {&shown_status, DEC8},
    {&pci_dev3_id, HEX16},      {&pci_base_id, HEX16},  {&pci_base_class, HEX16}, {&env_root, HEX16},
    {&program_name, STR},
};
static_assert(sizeof values / sizeof *values == (uint8_t)*V_PROGRAM, "a value for every V_ code");

// The lists the T_ codes choose from, NUL-separated, and the byte that
// chooses.
static constexpr char SELECTOR_LINE[] = "00:07.0 reg 72 = " V_SELECTOR "\n\0";
static constexpr char REASONS[] = "\0zero\0nothing answers\0too near FFFF\0over the PCI ports\0over the delay port";
static constexpr char ENDINGS[] = "finished\0stopped short\0never ready\0never idle";
static constexpr char BYTE6[] = "No byte 6: \0Byte 6 = " V_FSB_BYTE ", low nibble " V_NIBBLE ": ";
static constexpr char ENV_FAILURES[] = "\0bad value\0parent chain broken\0no env\0bad MCB\0no end mark\0no room";
// As far as the update measured the block: its size once the list's end
// was looked for, the free bytes once it was found.
static constexpr char ENV_SIZES[] = ", " V_ENV_SIZE " bytes, " V_ENV_FREE " free\0\0\0\0\0, " V_ENV_SIZE " bytes\0, " V_ENV_SIZE
                                    " bytes, " V_ENV_FREE " free, " V_ENV_NEED " needed";
static_assert(ENV_STORED == 0 && ENV_NO_END == 5 && ENV_NO_ROOM == 6, "ENV_SIZES by env_result");
// " !" after Unknow in the result line.
static constexpr char FSB_MARK[] = " !\0\0";
static constexpr char REFUSED[] = "\0 refused: " T_REASON;
static constexpr char ENV[] = "stored\0not stored: " T_ENV_FAIL;
static constexpr char ENV_WHERE[] = "\0: PSP " V_ROOT ", env " V_ENV_SEG T_ENV_SIZES;
static constexpr char WOULD[] = "drive ports " V_BASE "-" V_BASE_END " and write the delay port 00EB.\0"
                            "touch no controller port (" T_REASON ") and say Unknow.";
struct Choice {
    const char *list;
    const uint8_t *by;
} __attribute__((packed));
static const Choice choices[] = {
    {SELECTOR_LINE, (const uint8_t *)&pci_direct}, {REASONS, &base_why},
    {ENDINGS, &shown_ended},                       {BYTE6, (const uint8_t *)&shown_fsb_byte},
    {MBCLK_VALUES, &shown_status},                 {FSB_MARK, &shown_status},
    {ENV_FAILURES, &env_result},                   {ENV_SIZES, &env_result},
    // From T_REFUSED on: by whether the byte is non-zero.
    {REFUSED, &base_why},                          {ENV, &env_result},
    {ENV_WHERE, (const uint8_t *)&shown_root},     {WOULD, &base_why},
};
static_assert(sizeof choices / sizeof *choices == (uint8_t)*T_WOULD - 0x80 + 1, "a list for every T_ code");

// Every list holds a text for every value that can choose in it.
template <unsigned N> constexpr unsigned texts(const char (&list)[N])
{
    unsigned n = 1;
    for (unsigned i = 0; i + 1 < N; i++)
        n += list[i] == 0;
    return n;
}
static_assert(texts(SELECTOR_LINE) == 2 && texts(REFUSED) == 2 && texts(BYTE6) == 2 && texts(ENV) == 2 &&
                  texts(ENV_WHERE) == 2 && texts(WOULD) == 2,
              "a text for false and one for true");
static_assert(texts(REASONS) == BASE_OVER_DELAY + 1 && texts(ENDINGS) == 4 && texts(ENV_FAILURES) == ENV_NO_ROOM + 1 &&
                  texts(ENV_SIZES) == ENV_NO_ROOM + 1 && texts(FSB_MARK) == FSB_133 + 1,
              "a text for every answer");

// The digits of n from the highest, at least `width` of them.
static void put_number(uint16_t n, uint8_t base, uint8_t width)
{
    if (width > 1 || n >= base)
        put_number(n / base, base, width ? width - 1 : 0);
    out_char("0123456789ABCDEF"[n % base]);
}

static void put_value(const Value &v)
{
    const uint8_t *p = (const uint8_t *)v.at;
    if (v.shown == STR) {
        // Shown as typed: its bytes are no codes of ours.
        for (const char *s = *(const char *const *)p; *s; s++)
            out_char(*s);
        return;
    }
    uint16_t n = v.shown & BYTES2 ? p[1] << 8 | p[0] : p[0]; // little-endian
    uint8_t width = v.shown & 0x0F;
    put_number(width == 1 ? n & 0x0F : n, width ? 16 : 10, width);
}

// Text number n of a list of NUL-separated texts.
static const char *nth_text(const char *list, uint8_t n)
{
    while (n--)
        while (*list++)
            ;
    return list;
}

void fmt(const char *text)
{
    for (; *text; text++) {
        uint8_t c = (uint8_t)*text;
        if (c >= 0x80) {
            const Choice &t = choices[c - 0x80];
            uint8_t n = *t.by;
            fmt(nth_text(t.list, c >= (uint8_t)*T_REFUSED ? n != 0 : n));
        } else if (c < 0x20 && c != '\n' && c != '\r')
            put_value(values[c - 1]);
        else
            out_char((char)c);
    }
}

