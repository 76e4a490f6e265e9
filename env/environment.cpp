#include "env/environment.h"

#include "env/dos_layout.h"
#include "platform/platform.h"
#include "probe/report.h"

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

// An update that cannot be stored ends the run with status 1 and no
// message of its own; the result line is already out, and batch files take
// 1 for "not stored".
[[noreturn]] static void fail(uint8_t why)
{
    env_result = why;
    end_run(1);
}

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
// itself as its parent. A chain that breaks off or runs in a loop is not
// DOS's, and nothing in it is touched.
static uint16_t root_psp()
{
    uint16_t seg = dos_current_psp();
    for (int hops = 0;; hops++) {
        if (seg == 0 || hops > PARENT_HOPS_MAX)
            fail(ENV_CHAIN_BROKEN);
        uint16_t parent = FAR_FIELD16(seg, psp, parent);
        if (parent == seg)
            return seg;
        seg = parent;
    }
}

// The list must end inside the block's `size` bytes: its closing empty
// string is the first NUL at offset 0 or right behind another NUL. A list
// that runs on to the block's end is not DOS's, and is left untouched.
static void check_list_ends(uint16_t segment, uint16_t size)
{
    uint8_t prev = 0;
    for (uint16_t off = 0;; off++) {
        if (off >= size)
            fail(ENV_NO_END);
        uint8_t c = far_read8(segment, off);
        if (c == 0 && prev == 0)
            return;
        prev = c;
    }
}

void vSet_Environment_Variable(const char *msg)
{
    if (str_len(msg) == 0)
        fail(ENV_BAD_VALUE);
    if (str_len(szpEnvironment_Var) + str_len(msg) > NAME_VALUE_MAX)
        fail(ENV_BAD_VALUE);

    // NAME=, the name upper-cased (a-z only; every other byte as it is).
    uint16_t elen = 0;
    for (const char *p = szpEnvironment_Var; *p; p++) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        szEnvironment_Str[elen++] = c;
    }
    szEnvironment_Str[elen++] = '=';
    szEnvironment_Str[elen] = 0;

    uint16_t root = env_root = root_psp();
    uint16_t segment = env_segment = FAR_FIELD16(root, psp, env);
    if (segment == 0)
        fail(ENV_NO_BLOCK);
    uint16_t mcb_seg = segment - 1;
    uint8_t sig = FAR_FIELD8(mcb_seg, mcb, sig);
    if (sig != MCB_SIG_MORE && sig != MCB_SIG_LAST)
        fail(ENV_BAD_MCB);
    uint16_t esyz = env_size = (uint16_t)(16 * FAR_FIELD16(mcb_seg, mcb, paras));
    check_list_ends(segment, esyz);

    // Drop every entry of the name, moving the others together in order.
    // The copy runs forward: the write position never passes the read one.
    uint16_t ptrs = 0, ptrd = 0;
    while (far_read8(segment, ptrs) != 0) {
        uint16_t i = 0;
        while (i < elen && far_read8(segment, ptrs + i) == (uint8_t)szEnvironment_Str[i])
            i++;
        if (i == elen) {
            while (far_read8(segment, ptrs++) != 0)
                ;
        } else {
            uint8_t c;
            do {
                c = far_read8(segment, ptrs++);
                far_write8(segment, ptrd++, c);
            } while (c != 0);
        }
    }
    esyz -= ptrd;
    env_free = esyz;

    str_copy(szEnvironment_Str + elen, msg);
    uint16_t need = env_need = str_len(szEnvironment_Str) + 2; // entry, its NUL, closing NUL
    if (esyz < need) {
        far_write8(segment, ptrd, 0);
        fail(ENV_NO_ROOM);
    }
    for (uint16_t i = 0; i < need - 1; i++)
        far_write8(segment, ptrd++, (uint8_t)szEnvironment_Str[i]);
    far_write8(segment, ptrd, 0);
}
