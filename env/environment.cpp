#include "env/environment.h"

#include "env/dos_layout.h"
#include "platform/platform.h"

const char *szpEnvironment_Var;
char szEnvironment_Str[130];
uint16_t env_root;
uint16_t env_segment;
uint16_t env_size;
uint16_t env_free;
uint16_t env_need;
uint8_t env_result;

enum {
    NAME_VALUE_MAX = sizeof szEnvironment_Str - 2, // name + value, without '=' and NUL
    PARENT_HOPS_MAX = 64, // far more interpreters than DOS memory holds
};

static uint16_t str_len(const char *s)
{
    uint16_t n = 0;
    while (s[n])
        n++;
    return n;
}

static void str_copy(char *dst, const char *src)
{
    while ((*dst++ = *src++))
        ;
}

// The root interpreter is the first process up the parent chain that names
// itself as its parent; 0 when the chain breaks off or runs in a loop, which
// is not DOS's, and nothing in it is touched.
static uint16_t root_psp()
{
    uint16_t seg = dos_current_psp();
    for (uint8_t hops = 0; seg != 0 && hops <= PARENT_HOPS_MAX; hops++) {
        uint16_t parent = FAR_FIELD16(seg, psp, parent);
        if (parent == seg)
            return seg;
        seg = parent;
    }
    return 0;
}

// The list must end inside the block's `size` bytes: its closing empty
// string is the first NUL at offset 0 or right behind another NUL. A list
// that runs on to the block's end is not DOS's, and is left untouched.
static bool list_ends_inside(uint16_t segment, uint16_t size)
{
    uint8_t prev = 0;
    for (uint16_t off = 0; off < size; off++) {
        uint8_t c = far_read8(segment, off);
        if (c == 0 && prev == 0)
            return true;
        prev = c;
    }
    return false;
}

// The update, to its outcome: ENV_STORED, or why nothing (more) was written.
static uint8_t update(const char *msg)
{
    const uint16_t vlen = str_len(msg), nlen = str_len(szpEnvironment_Var);
    if (vlen == 0 || nlen + vlen > NAME_VALUE_MAX)
        return ENV_BAD_VALUE;

    // NAME=value: the name upper-cased (a-z only; every other byte as it
    // is), the value as it is. The removal pass compares NAME= alone.
    char *d = szEnvironment_Str;
    for (const char *p = szpEnvironment_Var; *p; p++)
        *d++ = *p >= 'a' && *p <= 'z' ? (char)(*p - ('a' - 'A')) : *p;
    *d++ = '=';
    str_copy(d, msg);
    const char *const name_end = d;

    uint16_t root = env_root = root_psp();
    if (root == 0)
        return ENV_CHAIN_BROKEN;
    uint16_t segment = env_segment = FAR_FIELD16(root, psp, env);
    if (segment == 0)
        return ENV_NO_BLOCK;
    uint16_t mcb_seg = segment - 1;
    uint8_t sig = FAR_FIELD8(mcb_seg, mcb, sig);
    if (sig != MCB_SIG_MORE && sig != MCB_SIG_LAST)
        return ENV_BAD_MCB;
    uint16_t esyz = env_size = (uint16_t)(16 * FAR_FIELD16(mcb_seg, mcb, paras));
    if (!list_ends_inside(segment, esyz))
        return ENV_NO_END;

    // Drop every entry of the name, moving the others together in order:
    // an entry is copied unless its first bytes are NAME=. The copy runs
    // forward: the write position never passes the read one.
    uint16_t ptrs = 0, ptrd = 0;
    while (far_read8(segment, ptrs) != 0) {
        uint16_t at = ptrs;
        const char *s = szEnvironment_Str;
        while (s != name_end && far_read8(segment, at) == (uint8_t)*s)
            s++, at++;
        uint8_t c;
        do {
            c = far_read8(segment, ptrs++);
            if (s != name_end)
                far_write8(segment, ptrd++, c);
        } while (c != 0);
    }
    // The list ends inside the block, so ptrd < esyz: the closing NUL's
    // byte is there, and what lies behind it is free.
    esyz -= ptrd;

    // The entry and its NUL go where the closing NUL stands, and a new
    // closing NUL behind them: the entry needs its length + 1 of the free
    // bytes (esyz < length + 2, put the other way round).
    uint16_t need = env_need = nlen + vlen + 2;
    env_free = esyz - 1;
    if (env_free < need) {
        far_write8(segment, ptrd, 0);
        return ENV_NO_ROOM;
    }
    env_free -= need;
    const char *s = szEnvironment_Str;
    do
        far_write8(segment, ptrd++, (uint8_t)*s);
    while (*s++);
    far_write8(segment, ptrd, 0);
    return ENV_STORED;
}

void vSet_Environment_Variable(const char *msg)
{
    env_result = update(msg);
}
