/*
 * The south bridge's SMBus host controller that the probe's first layout
 * finds: PCI device ID 0x1563, its base and enable bits in configuration
 * register 0x80, sixteen I/O ports there, and behind it a clock generator
 * at SMBus address 0x69 that answers a block read of command 0x00.
 *
 * The registers answer both the probe's conversation and the Linux
 * driver's; where the two read one register differently the model follows
 * the register as the driver's source drives it, and tests/README.md lists
 * each such point.
 *
 * Properties:
 *   vendor-id  the vendor the kernel's driver binds to (the tests read it
 *              from the driver's own alias)
 *   base       the I/O base in register 0x80 (bits 15-4)
 *   enable     bits 1-0 of register 0x80 at power-up: bit 0 I/O decoding,
 *              bit 1 host enable
 *   block      the clock generator's block, in hex ("65 d3 ff ...")
 *   clockgen   whether the clock generator answers at all
 *   busy-polls    status reads that show the host busy after a START before
 *                 the count and the first byte are there (0: at once)
 *   byte-polls    the same after each byte's acknowledgment, before the next
 *   finish-polls  the same after the last byte's, before the finished status
 *   clear-busy    status reads that show the host busy after the first clear,
 *                 finishing what was under way; a START meanwhile is lost
 *   count         what the count register reads (-1: the block's length)
 *   left-by-driver  at power-up and reset, the state the kernel's driver
 *                 leaves after a block read (its last byte handed over and
 *                 never acknowledged), as a warm reboot from Linux leaves it
 *   log        a chardev that gets one line per register access ("r 0 c1",
 *              "w 2 68") and one per write to the delay port 0xEB ("d 68")
 *
 * This work is licensed under the terms of the MIT licence.
 */
#include "qemu/osdep.h"
#include "qemu/module.h"
#include "qapi/error.h"
#include "hw/pci/pci.h"
#include "hw/qdev-properties.h"
#include "hw/qdev-properties-system.h"
#include "chardev/char-fe.h"
#include "exec/memory.h"
#include "qom/object.h"

#define TYPE_SMBUS_1563 "smbus-1563"
OBJECT_DECLARE_SIMPLE_TYPE(Smbus1563State, SMBUS_1563)

/* Configuration space */
#define SMB_BASE_REG      0x80 /* word: base in bits 15-4, enables in 1-0 */
#define SMB_IO_DECODE     0x01
#define SMB_HOST_ENABLE   0x02
#define SMB_IO_SIZE       16

/* Register block, offsets from the base */
#define SMB_HST_STS   0 /* status; a write clears the bits it sets */
#define SMB_HST_CNTL1 1
#define SMB_HST_CNTL2 2 /* control: START, and the transaction's size in bits 5-3 */
#define SMB_HST_CMD   3
#define SMB_HST_ADD   4 /* 7-bit address << 1 | read */
#define SMB_HST_DAT0  5 /* a block's byte count */
#define SMB_HST_DAT1  6
#define SMB_BLK_DAT   7 /* the block byte now handed over */

/* Status bits */
#define STS_BUSY   0x01
#define STS_INTR   0x02
#define STS_DEVERR 0x04
#define STS_INUSE  0x40
#define STS_DONE   0x80
/* A block byte is ready: what the probe's ready poll waits for. */
#define STS_BYTE_READY (STS_DONE | STS_INUSE | STS_BUSY) /* 0xC1 */
/* The last byte was acknowledged: what the probe's finished check reads. */
#define STS_FINISHED   (STS_INUSE | STS_INTR)            /* 0x42 */
/* No device acknowledged the address. */
#define STS_NO_ACK     (STS_DONE | STS_DEVERR)           /* 0x84 */

#define CNTL2_KILL      0x04
#define CNTL2_START     0x40
#define CNTL2_SIZE(v)   (((v) >> 3) & 7)
#define SIZE_BLOCK      5

#define CLOCK_GENERATOR 0x69
#define BLOCK_MAX       32

#define DELAY_PORT      0xeb

/* What a status read shows once the host is no longer busy. */
enum { NOTHING, HAND_OVER, FINISH };

struct Smbus1563State {
    PCIDevice parent_obj;
    MemoryRegion io, delay;
    CharBackend log;

    /* properties */
    uint16_t vendor_id;
    uint16_t base;
    uint8_t enable;
    char *block;
    bool clockgen;
    uint32_t busy_polls, byte_polls, finish_polls, clear_busy;
    int32_t count;
    bool left_by_driver;

    /* the clock generator's block */
    uint8_t bytes[BLOCK_MAX];
    uint8_t len;

    /* the registers */
    uint8_t sts, cntl1, cntl2, cmd, add, dat0, dat1, blk;
    bool in_block; /* a block read is under way */
    uint8_t next;  /* the block byte to hand over at the next acknowledgment */
    uint32_t busy; /* status reads left that show the host busy */
    int then;      /* and what the status shows after them */
    bool cleared;  /* the first clear has come */
};

static void smb_log(Smbus1563State *s, char rw, unsigned offset, uint8_t v)
{
    char line[32];
    int n;

    if (!qemu_chr_fe_backend_connected(&s->log)) {
        return;
    }
    n = rw == 'd' ? snprintf(line, sizeof(line), "d %02x\n", v)
                  : snprintf(line, sizeof(line), "%c %u %02x\n", rw, offset, v);
    qemu_chr_fe_write_all(&s->log, (const uint8_t *)line, n);
}

/* The count and the byte come with the byte-ready status, not before. */
static void smb_hand_over(Smbus1563State *s)
{
    if (s->next == 0) {
        s->dat0 = s->count >= 0 ? s->count : s->len;
    }
    s->blk = s->bytes[s->next++];
    s->sts = STS_BYTE_READY;
}

/* The host busy for `polls` status reads, then `what` at the next. */
static void smb_after(Smbus1563State *s, uint32_t polls, int what)
{
    s->busy = polls + 1;
    s->then = what;
    s->sts = STS_BUSY;
}

static uint8_t smb_status(Smbus1563State *s)
{
    if (s->busy && --s->busy == 0) {
        if (s->then == HAND_OVER) {
            smb_hand_over(s);
        } else if (s->then == FINISH) {
            s->in_block = false;
            s->sts = STS_FINISHED;
        } else {
            s->sts = 0;
        }
        s->then = NOTHING;
    } else if (s->busy) {
        return STS_BUSY;
    }
    return s->sts;
}

static void smb_start(Smbus1563State *s)
{
    uint16_t reg = pci_get_word(s->parent_obj.config + SMB_BASE_REG);
    bool answers = s->clockgen && (s->add >> 1) == CLOCK_GENERATOR;

    if (!(reg & SMB_HOST_ENABLE) || s->busy) {
        return; /* a disabled host starts nothing, nor a busy one */
    }
    if (CNTL2_SIZE(s->cntl2) != SIZE_BLOCK) {
        /* The other transactions: done, or no acknowledgment. */
        s->dat0 = answers && s->cmd < s->len ? s->bytes[s->cmd] : 0;
        s->sts = answers ? STS_INTR : STS_INTR | STS_DEVERR;
        return;
    }
    if (!answers || !(s->add & 1) || s->cmd != 0x00 || !s->len) {
        s->dat0 = 0;
        s->sts = STS_NO_ACK;
        return;
    }
    s->in_block = true;
    s->next = 0;
    s->dat0 = 0;
    if (s->busy_polls) {
        smb_after(s, s->busy_polls, HAND_OVER);
    } else {
        smb_hand_over(s);
    }
}

static uint64_t smb_read(void *opaque, hwaddr addr, unsigned size)
{
    Smbus1563State *s = opaque;
    uint8_t v;

    switch (addr) {
    case SMB_HST_STS:   v = smb_status(s); break;
    case SMB_HST_CNTL1: v = s->cntl1; break;
    case SMB_HST_CNTL2: v = s->cntl2; break;
    case SMB_HST_CMD:   v = s->cmd; break;
    case SMB_HST_ADD:   v = s->add; break;
    case SMB_HST_DAT0:  v = s->dat0; break;
    case SMB_HST_DAT1:  v = s->dat1; break;
    case SMB_BLK_DAT:   v = s->blk; break;
    default:            v = 0xff; break;
    }
    smb_log(s, 'r', addr, v);
    return v;
}

static void smb_write(void *opaque, hwaddr addr, uint64_t val, unsigned size)
{
    Smbus1563State *s = opaque;
    uint8_t v = val;

    smb_log(s, 'w', addr, v);
    switch (addr) {
    case SMB_HST_STS:
        if (v == 0xff && s->busy && s->then == NOTHING) {
            break; /* still finishing what was under way */
        }
        if (v == 0xff) {
            /* Every bit cleared: the controller is left alone, but for a
             * transaction it finishes first the first time. */
            s->sts = 0;
            s->in_block = false;
            s->busy = 0, s->then = NOTHING;
            if (!s->cleared && s->clear_busy) {
                smb_after(s, s->clear_busy, NOTHING);
            }
            s->cleared = true;
            break;
        }
        if (s->busy) {
            break; /* nothing to acknowledge yet */
        }
        s->sts &= ~v;
        if ((v & STS_DONE) && s->in_block) {
            /* The byte was taken: the next one, or the block's end. */
            if (s->next < s->len && (s->count < 0 || s->next < s->count)) {
                if (s->byte_polls) {
                    smb_after(s, s->byte_polls, HAND_OVER);
                } else {
                    smb_hand_over(s);
                }
            } else if (s->finish_polls) {
                smb_after(s, s->finish_polls, FINISH);
            } else {
                s->in_block = false;
                s->sts = STS_FINISHED;
            }
        }
        break;
    case SMB_HST_CNTL1: s->cntl1 = v; break;
    case SMB_HST_CNTL2:
        if (v == CNTL2_KILL) {
            s->in_block = false;
            s->sts = STS_INTR | 0x10;
            s->cntl2 = 0;
            break;
        }
        s->cntl2 = v & ~CNTL2_START;
        /* A start while a block is under way moves nothing on: the
         * acknowledgment does. */
        if ((v & CNTL2_START) && !s->in_block) {
            smb_start(s);
        }
        break;
    case SMB_HST_CMD:  s->cmd = v; break;
    case SMB_HST_ADD:  s->add = v; break;
    case SMB_HST_DAT0: s->dat0 = v; break;
    case SMB_HST_DAT1: s->dat1 = v; break;
    default: break;
    }
}

/* The delay port: nothing there, but every write to it is seen. */
static uint64_t delay_read(void *opaque, hwaddr addr, unsigned size)
{
    return 0xff;
}

static void delay_write(void *opaque, hwaddr addr, uint64_t val, unsigned size)
{
    smb_log(opaque, 'd', 0, val);
}

static const MemoryRegionOps delay_ops = {
    .read = delay_read,
    .write = delay_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 1, .max_access_size = 4 },
    .impl = { .min_access_size = 1, .max_access_size = 1 },
};

static const MemoryRegionOps smb_ops = {
    .read = smb_read,
    .write = smb_write,
    .endianness = DEVICE_LITTLE_ENDIAN,
    .valid = { .min_access_size = 1, .max_access_size = 4 },
    .impl = { .min_access_size = 1, .max_access_size = 1 },
};

/* The ports decode at the base while I/O decoding is on. */
static void smb_map(Smbus1563State *s)
{
    uint16_t reg = pci_get_word(s->parent_obj.config + SMB_BASE_REG);
    uint16_t base = reg & ~(SMB_IO_SIZE - 1);

    memory_region_transaction_begin();
    memory_region_set_address(&s->io, base);
    memory_region_set_enabled(&s->io, (reg & SMB_IO_DECODE) && base);
    memory_region_transaction_commit();
}

static void smb_write_config(PCIDevice *d, uint32_t addr, uint32_t val, int len)
{
    pci_default_write_config(d, addr, val, len);
    if (ranges_overlap(addr, len, SMB_BASE_REG, 2)) {
        smb_map(SMBUS_1563(d));
    }
}

static void smb_realize(PCIDevice *d, Error **errp)
{
    Smbus1563State *s = SMBUS_1563(d);
    const char *p = s->block ? s->block : "";

    s->len = 0;
    while (*p) {
        char *end;
        unsigned long b = strtoul(p, &end, 16);
        if (end == p) {
            error_setg(errp, "block: expected hex bytes, found '%s'", p);
            return;
        }
        if (s->len == BLOCK_MAX || b > 0xff) {
            error_setg(errp, "block: at most %d bytes of 00 to ff", BLOCK_MAX);
            return;
        }
        s->bytes[s->len++] = b;
        p = end;
        while (*p == ' ' || *p == ',') {
            p++;
        }
    }

    pci_config_set_vendor_id(d->config, s->vendor_id);
    pci_config_set_device_id(d->config, 0x1563);
    pci_config_set_class(d->config, PCI_CLASS_SERIAL_SMBUS);
    pci_set_word(d->config + SMB_BASE_REG, (s->base & ~(SMB_IO_SIZE - 1)) | (s->enable & 3));
    /* The base and its enables are the firmware's to set, and the driver's. */
    pci_set_word(d->wmask + SMB_BASE_REG, 0xffff);

    memory_region_init_io(&s->io, OBJECT(s), &smb_ops, s, "smbus-1563", SMB_IO_SIZE);
    memory_region_add_subregion_overlap(pci_address_space_io(d), 0, &s->io, 1);
    memory_region_init_io(&s->delay, OBJECT(s), &delay_ops, s, "smbus-1563-delay", 1);
    memory_region_add_subregion_overlap(pci_address_space_io(d), DELAY_PORT, &s->delay, 1);
    smb_map(s);
}

static void smb_exit(PCIDevice *d)
{
    Smbus1563State *s = SMBUS_1563(d);

    memory_region_del_subregion(pci_address_space_io(d), &s->io);
    memory_region_del_subregion(pci_address_space_io(d), &s->delay);
}

static void smb_reset(DeviceState *dev)
{
    Smbus1563State *s = SMBUS_1563(dev);

    s->sts = s->cntl1 = s->cntl2 = s->cmd = s->add = s->dat0 = s->dat1 = s->blk = 0;
    s->in_block = false;
    s->next = 0;
    s->busy = 0, s->then = NOTHING, s->cleared = false;
    if (s->left_by_driver && s->len) {
        /* The driver's read done: every byte handed over, the last never
         * acknowledged. */
        s->add = CLOCK_GENERATOR << 1 | 1;
        s->cntl2 = SIZE_BLOCK << 3 | 0x05;
        s->in_block = true;
        s->next = s->len;
        s->dat0 = s->count >= 0 ? s->count : s->len;
        s->blk = s->bytes[s->len - 1];
        s->sts = STS_BYTE_READY;
    }
}

static Property smb_properties[] = {
    DEFINE_PROP_UINT16("vendor-id", Smbus1563State, vendor_id, 0x1234),
    DEFINE_PROP_UINT16("base", Smbus1563State, base, 0x5000),
    DEFINE_PROP_UINT8("enable", Smbus1563State, enable, SMB_IO_DECODE | SMB_HOST_ENABLE),
    DEFINE_PROP_STRING("block", Smbus1563State, block),
    DEFINE_PROP_BOOL("clockgen", Smbus1563State, clockgen, true),
    DEFINE_PROP_UINT32("busy-polls", Smbus1563State, busy_polls, 0),
    DEFINE_PROP_UINT32("byte-polls", Smbus1563State, byte_polls, 0),
    DEFINE_PROP_UINT32("finish-polls", Smbus1563State, finish_polls, 0),
    DEFINE_PROP_UINT32("clear-busy", Smbus1563State, clear_busy, 0),
    DEFINE_PROP_INT32("count", Smbus1563State, count, -1),
    DEFINE_PROP_BOOL("left-by-driver", Smbus1563State, left_by_driver, false),
    DEFINE_PROP_CHR("log", Smbus1563State, log),
    DEFINE_PROP_END_OF_LIST(),
};

static void smb_class_init(ObjectClass *klass, void *data)
{
    DeviceClass *dc = DEVICE_CLASS(klass);
    PCIDeviceClass *k = PCI_DEVICE_CLASS(klass);

    k->realize = smb_realize;
    k->exit = smb_exit;
    k->config_write = smb_write_config;
    k->class_id = PCI_CLASS_SERIAL_SMBUS;
    dc->reset = smb_reset;
    dc->desc = "SMBus host controller 0x1563 with a clock generator at 0x69";
    device_class_set_props(dc, smb_properties);
    set_bit(DEVICE_CATEGORY_MISC, dc->categories);
}

static const TypeInfo smb_info = {
    .name = TYPE_SMBUS_1563,
    .parent = TYPE_PCI_DEVICE,
    .instance_size = sizeof(Smbus1563State),
    .class_init = smb_class_init,
    .interfaces = (InterfaceInfo[]) {
        { INTERFACE_CONVENTIONAL_PCI_DEVICE },
        { },
    },
};

static void smb_register_types(void)
{
    type_register_static(&smb_info);
}

type_init(smb_register_types)
