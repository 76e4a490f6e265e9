// The evidence is weighed before the board is judged: each kind of file
// people mix up, refused in one line that says what it is and what to run
// instead, or taken with what is doubtful about it said.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "check/dumps.h"
#include "tests/check/run.h"

namespace fs = std::filesystem;
using namespace checkrun;

namespace {

// The lines of one function's dump ("00:07.0 ..." and its rows) in a
// fixture.
std::string function_of(const std::string &dump, const std::string &bdf)
{
    // The newline in front anchors the match at a line's start, so an address quoted inside
    // another line is not taken. It also means the function asked for must stand below the dump's
    // first line, as 00:03.0 and 00:07.0 do here; the first line has no newline before it.
    const size_t at = dump.find("\n" + bdf + " ");
    // The blank line after the function ends the cut. The length `end - at` takes in the first of
    // its two newlines and the "\n" added on return puts back the second, so the piece ends as a
    // whole dump does and is not doubted as a file cut short.
    const size_t end = dump.find("\n\n", at + 1);
    return dump.substr(at + 1, end - at) + "\n";
}

// The tail that several refusals of a block file share. Those cases compare the whole message byte
// for byte, so a change to this advice in the program has to be made here too.
const std::string COMMANDS =
    "sudo ./fsbcheck --read-block (on the board), or sudo i2cget -y BUS 0x69 0x00 s > block.txt 2>&1 (i2c-tools "
    "4.3 and later), or sudo i2cdump -y BUS 0x69 s > block.txt 2>&1 (before 4.4)";
// Nine bytes in i2cget's form, one line with 0x before each byte. The accepted cases built on it
// expect "CPU FSB = 133MHz".
const std::string BLOCK_133 = "0x65 0xd3 0xff 0xff 0x00 0x0f 0x01 0x0f 0x00\n";
const std::string I2CDUMP_ROWS = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
                                 "00: 65 d3 ff ff 00 0f 01 0f 00                         e?...???.\n";

// One table drives the test. Each case writes its text to a file, gives that file under one option
// beside two good fixtures, and checks the exit status, the JSON form and the words said. A new
// kind of mistaken file needs a new row, not new code.
TEST(FsbcheckEvidence, EachKindOfWrongFileIsToldForWhatItIs)
{
    // The good dump that most of the --lspci cases alter in one place, so that a refusal can come
    // only from that change.
    const std::string direct = fixture("direct.txt");
    // The dump with host bridges of domains 0001 to `n` after it.
    auto with_domains = [&](int n) {
        // Works on a copy, so `direct` stays unchanged for the cases after it.
        std::string t = direct;
        // The "000" in front makes a four-digit domain only while `d` is one digit, so `n` may be
        // 9 at most. Nine is also as far as the cases need to go: domains 0001 to 0008 are named
        // in the report and 0009 is only counted, as "1 more".
        for (int d = 1; d <= n; d++)
            t += "000" + std::to_string(d) + ":00:00.0 Host bridge: x\n\n";
        return t;
    };
    // One file and what must come of it. `says` also picks the kind of comparison by its last
    // character, so it must not be empty: a refusal that ends in a newline is compared whole, and
    // anything else is looked for as a part of what was said.
    struct Case {
        const char *what;
        const char *option; // the file it is given as, beside direct.txt and ioports-smbus.txt
        std::string text;
        int status;
        std::string says; // the whole refusal, with the file as FILE; or a sentence of the report
    };
    // Status 2 is a refusal, told on the error stream with no report. With the others there is a
    // report: 0 where the evidence is taken and nothing speaks against the board, 1 where the port
    // list gives the ports to something else, 4 where the answer cannot be told. A doubt alone
    // need not change the status: a count byte in front of the block gives 4 where the block reads
    // differently without it, and 0 with a note where both readings agree.
    const std::vector<Case> cases = {
        // The PCI dump.
        {"lspci -s 00:07.0", "--lspci", function_of(direct, "00:07.0"), 2,
         "fsbcheck: FILE: no 00:00.0 in this dump, where every PC's bus 0 carries its host bridge: it is part of a "
         "dump (lspci -s, or a filtered copy), and the devices it leaves out would read as absent; save the whole "
         "one: sudo lspci -xxx > board.txt\n"},
        {"lspci -s 00:03.0, the direct layout's own device", "--lspci", function_of(direct, "00:03.0"), 2,
         "no 00:00.0 in this dump"},
        {"lspci -s 01:00.0, a function past bus 0 alone", "--lspci",
         [&] {
             // The lambda is called on the spot, so the table holds the finished text. The address
             // is the first seven characters of the piece, and "01:00.0" is as long as "00:03.0",
             // so the rest of the line and its rows stay as they were.
             std::string t = function_of(direct, "00:03.0");
             t.replace(0, 7, "01:00.0");
             return t;
         }(),
         2, "no 00:00.0 in this dump"},
        {"eight other domains, each named", "--lspci", with_domains(8), 0, "PCI domain 0008 ignored"},
        {"nine other domains: the ninth counted, not named", "--lspci", with_domains(9), 0,
         "... and 1 more PCI domains, ignored as well."},
        {"several functions in one other domain, named once", "--lspci",
         direct + "0001:00:00.0 Host bridge: x\n\n0001:00:01.0 Bridge: x\n\n0001:02:00.0 Bridge: x\n\n", 0,
         "PCI domain 0001 ignored: the probe reaches only domain 0000, through ports 0CF8 and 0CFC. Discovery,"},
        {"lspci -P", "--lspci", "00:00.0 Host bridge: Device 1234:0600\n00:1e.0/05:00.0 Ethernet controller: x\n", 2,
         "fsbcheck: FILE:2: this is lspci -P's path to a device behind a bridge ('00:1e.0/05:00.0'); save the dump "
         "without -P: sudo lspci -xxx > board.txt\n"},
        {"decimal row offsets", "--lspci", [&] {
             std::string t = direct;
             t.replace(t.find("\n10: "), 5, "\n16: ");
             return t;
         }(),
         2, "fsbcheck: FILE:3: row 16: expected the row at offset 10 (the dump skips or repeats rows; its offsets are "
            "hex: 00, 10, 20 ...)\n"},
        {"a CardBus bridge's 128 bytes beside 256-byte rows", "--lspci",
         direct + "00:0a.0 CardBus bridge: Device 1234:0a0a\n" + [] {
             // Eight rows of 16 bytes, offsets 00 to 70, make the 128 bytes of a CardBus bridge's
             // header. The other functions keep their 256, so the parser must not demand one
             // length of the whole dump.
             std::string rows;
             for (int r = 0; r < 8; r++) {
                 // A row takes 52 characters: four for the offset, colon and blank, 47 for sixteen
                 // bytes with blanks between them, and the newline. The buffer has room for that
                 // and the final zero.
                 char row[80];
                 // Row 00 must agree with the line that names the function: IDs 1234:0a0a are
                 // stored low byte first as 34 12 0a 0a, class 0607 as 07 06 at offset 0A, and
                 // header type 02 at offset 0E marks a CardBus bridge. The other rows are zeros.
                 snprintf(row, sizeof row, "%02x: %s\n", r * 16,
                          r ? "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            : "34 12 0a 0a 00 00 00 00 00 00 07 06 00 00 02 00");
                 rows += row;
             }
             // The blank line that lspci writes after a device. Without it the dump would also be
             // one that may have been cut, and the case would mix two things.
             return rows + "\n";
         }(),
         0, "register 0x80 of 00:03.0 reads 0x5003"},
        {"domain 0001 alone", "--lspci", [&] {
             // Moves the whole dump into domain 0001. Only the lines that name a function have a
             // dot at index 5 ("00:03.0"); in a row such as "00: 34 12" that place holds a hex
             // digit. The length test comes first because blank lines have no index 5.
             std::string t, l;
             for (std::istringstream in(direct); std::getline(in, l);)
                 t += (l.size() > 5 && l[5] == '.' ? "0001:" : "") + l + "\n";
             return t;
         }(),
         2, "fsbcheck: FILE: this dump holds PCI domain 0001 but no domain 0000, the only one the probe reaches"},
        {"a dump cut before the device that gives the base", "--lspci", fixture("cut.txt"), 4,
         "WANTING: the dump FILE ends without the blank line that lspci writes after every device, so it may have "
         "been cut there, and the probe's discovery reads a device that would stand after the cut"},
        {"a dump that ends without its blank line, every device the probe reads in it", "--lspci",
         direct.substr(0, direct.size() - 1), 0, "may have been cut there"},
        {"--lspci=FILE", "--lspci=", direct, 0, "register 0x80 of 00:03.0 reads 0x5003"},
        {"old Mac line ends", "--lspci", [&] {
             // Each newline becomes a lone carriage return, so the text holds no '\n' at all. A
             // reader that splits at '\n' only would see a single line and find no device in it.
             std::string t = direct;
             for (char &c : t)
                 if (c == '\n')
                     c = '\r';
             return t;
         }(),
         0, "register 0x80 of 00:03.0 reads 0x5003"},

        // The block.
        {"i2cdump's header naming another chip", "--block",
         "I will probe file /dev/i2c-0, address 0x2e, mode smbus block\nContinue? [Y/n] " + I2CDUMP_ROWS, 2,
         "fsbcheck: FILE:1: this is a read from address 0x2E, as the tool's own header says; the clock generator is "
         "at 0x69; save the clock generator's block with " + COMMANDS + "\n"},
        {"i2cdump's header naming another command", "--block",
         "I will probe file /dev/i2c-0, address 0x69, mode smbus block\nUsing command 0x06.\n" + I2CDUMP_ROWS, 2,
         "fsbcheck: FILE:2: this is a read with command 0x06, as the tool's own header says; the probe reads the "
         "block with command 0x00; save the clock generator's block with " + COMMANDS + "\n"},
        {"i2cget's header naming another chip", "--block",
         "I will read from device file /dev/i2c-0, chip address 0x2e, data address\n0x00, using read SMBus block "
         "data.\n" + BLOCK_133,
         2, "fsbcheck: FILE:1: this is a read from address 0x2E"},
        {"i2cget's header naming another command", "--block",
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n0x06, using read SMBus block "
         "data.\n" + BLOCK_133,
         2, "fsbcheck: FILE:2: this is a read with command 0x06"},
        {"i2cget without -y, saved with 2>&1", "--block",
         "WARNING! This program can confuse your I2C bus, cause data loss and worse!\nI will read from device file "
         "/dev/i2c-0, chip address 0x69, data address\n0x00, using read SMBus block data.\nContinue? [Y/n] " +
             BLOCK_133,
         0, "FSBPROBE would print \"CPU FSB = 133MHz\""},
        {"i2cdump without -y, saved with 2>&1", "--block",
         "I will probe file /dev/i2c-0, address 0x69, mode smbus block\nContinue? [Y/n] " + I2CDUMP_ROWS, 0,
         "FSBPROBE would print \"CPU FSB = 133MHz\""},
        {"i2cget's line cut inside its last byte", "--block", "0x65 0xd3 0xff 0xff 0x00 0x0f 0x0", 2,
         "fsbcheck: FILE:1: the file ends inside a byte (one hex digit, with no line end after it): the copy was "
         "cut; send the whole file\n"},
        {"plain hex cut inside its last byte", "--block", "65 d3 ff ff 00 0f 0", 2, "the file ends inside a byte"},
        {"one digit for a byte, the line ended", "--block", "65 d3 ff ff 00 0f 1\n", 0, "\"CPU FSB = 133MHz\""},
        {"two i2cget reads", "--block", BLOCK_133 + BLOCK_133, 2,
         "fsbcheck: FILE:2: a second read in one file (the first starts at line 1): the tools print one a run, and "
         "which of them is the board's cannot be told; save the clock generator's block with " + COMMANDS + "\n"},
        {"an i2cget read, then an i2cdump grid", "--block", BLOCK_133 + I2CDUMP_ROWS, 2,
         "FILE:3: a second read in one file (the first starts at line 1)"},
        {"an i2cdump grid, then an i2cget read", "--block", I2CDUMP_ROWS + BLOCK_133, 2,
         "FILE:3: a second read in one file (the first starts at line 2)"},
        {"a failed read, then a block", "--block", "Error: Read failed\n" + BLOCK_133, 2,
         "FILE:2: a second read in one file (the first starts at line 1)"},
        {"a block, then a failed read", "--block", BLOCK_133 + "Error: Read failed\n", 2,
         "FILE:2: a second read in one file (the first starts at line 1)"},
        {"hex by hand over two lines", "--block", "0x65 0xd3 0xff 0xff 0x00 0x0f 0x01\n0f 00\n", 0,
         "the block holds 9 bytes"},
        {"an i2cdetect map", "--block",
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n00:          -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
         "60: -- -- -- -- -- -- -- -- -- 69 -- -- -- -- -- -- \n",
         2,
         "fsbcheck: FILE:1: this is i2cdetect's map of the addresses that answer on the bus (its header has no ASCII "
         "column), not a block; the probe makes one SMBus block read, so read the block as it does: " + COMMANDS +
             "\n"},
        {"an i2cdetect map without its header", "--block", "60: -- -- -- -- -- -- -- -- -- UU -- -- -- -- -- -- \n",
         2, "FILE:1: this is i2cdetect's map of the addresses that answer on the bus (-- for none, UU for one a "
            "driver holds), not a block"},
        {"i2c-tools 4.3's note before i2cdump's grid, saved with 2>&1", "--block",
         "SMBus block mode is deprecated, please use i2cget instead\n" + I2CDUMP_ROWS, 0,
         "FSBPROBE would print \"CPU FSB = 133MHz\""},
        {"i2c-tools 4.3's note before a failed read", "--block",
         "SMBus block mode is deprecated, please use i2cget instead\nError: Block read failed, return code -6\n", 0,
         "the block file says the read failed: the probe would get no block either FSBPROBE would print \"CPU FSB = "
         "Unknow !\""},
        {"i2cdump's read that came back with a count of 0", "--block",
         "SMBus block mode is deprecated, please use i2cget instead\nError: Block read failed, return code 0\n", 4,
         "WANTING: i2cdump's read came back with a count of 0 (FILE; i2cdump's note that its block mode is deprecated "
         "(i2c-tools 4.3)): the controller's driver reported no count"},
        {"one byte where the controller's driver reports no count", "--block",
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n0x00, using read SMBus block "
         "data.\n0x00\n",
         2, "FILE:3: one byte, where this board's controller (device 3, ID 0x1563) has a kernel driver that reports "
            "no count: i2cget then prints the one byte before its buffer, which is no block"},
        {"a terminal's copy: the prompt's command, the grid, the next prompt", "--block",
         "root@board:~# i2cdump -y 0 0x69 s\n" + I2CDUMP_ROWS + "root@board:~# ls\nboard.txt  block.txt\n", 0,
         "block: 9 bytes (FILE, i2cdump's SMBus block mode; the command at the prompt on line 1: 'i2cdump -y 0 0x69 "
         "s')"},
        {"the prompt's command names another chip", "--block", "$ sudo i2cdump -y 0 0x2e s\n" + I2CDUMP_ROWS, 2,
         "fsbcheck: FILE:1: this is a read from address 0x2E, as the tool's own header says"},
        {"the prompt's command is i2cget's byte mode", "--block", "# i2cget -y 0 0x69 0x00\n0x65\n", 2,
         "fsbcheck: FILE:1: the prompt's command, 'i2cget -y 0 0x69 0x00', is i2cget in byte mode (without s at its "
         "end): it reads no SMBus block"},
        {"two prompts that read", "--block", "# i2cget -y 0 0x69 0x00 s\n" + BLOCK_133 + "# i2cget -y 0 0x69 0x00 s\n" +
                                                BLOCK_133,
         2, "FILE:3: a second read in one file (the first starts at line 2)"},
        {"a grid padded with blanks to the terminal's width", "--block",
         I2CDUMP_ROWS.substr(0, I2CDUMP_ROWS.size() - 1) + std::string(16, ' ') + "\n", 0,
         "note: the rows are padded with blanks past i2cdump's ASCII column"},
        {"one byte as i2cget prints it, on the board whose driver reports no count", "--block", "0x00\n", 2,
         "fsbcheck: FILE:1: one byte, where this board's controller (device 3, ID 0x1563) has a kernel driver that "
         "reports no count: i2cget then prints the one byte before its buffer, which is no block (or it is i2cget's "
         "byte mode)"},
        {"the count in front, changing the answer", "--block", "08 65 d3 ff ff 00 0f 01 00\n", 4,
         "Taken as the block, FSBPROBE would print \"CPU FSB = Unknow !\", status 0, MBCLK=Unknow; without the "
         "count, \"CPU FSB = 133MHz\", status 2, MBCLK=133MHz. Which one cannot be told"},
        {"the count in front, the answer the same", "--block", "0x08 0x65 0xd3 0xff 0xff 0x00 0x01 0x01 0x0f\n", 0,
         "note: its first byte, 0x08, is the number of bytes after it"},
        {"a count-like first byte where i2cget says it read an SMBus block", "--block",
         "I will read from device file /dev/i2c-0, chip address 0x69, data address\n0x00, using read SMBus block "
         "data.\n08 65 d3 ff ff 00 0f 01 00\n",
         0, "FSBPROBE would print \"CPU FSB = Unknow !\""},
        {"capital hex over two lines, by hand", "--block", "0X65 0XD3 0XFF 0XFF 0X00\n0X0F 0X01 0X0F 0X00\n", 0,
         "block: 9 bytes (FILE, hex)"},
        {"two i2cget reads, blanks after them", "--block", "0x65 0xd3 0xff  \n0x65 0xd3 0xff \n", 2,
         "FILE:2: a second read in one file (the first starts at line 1)"},
        {"an lspci dump given as the block", "--block", function_of(direct, "00:03.0"), 2,
         "fsbcheck: FILE:1: this is an lspci dump (PCI configuration space: '00:03.0 SMBus: Device 1234:1563 (rev "
         "01)'), not the clock generator's block; give it with --lspci FILE"},
        {"i2cget could not open the adapter", "--block",
         "Error: Could not open file `/dev/i2c-0' or `/dev/i2c/0': No such file or directory\n", 2,
         "so the block was never read: load i2c-dev (sudo modprobe i2c-dev), find the adapter's number with "
         "i2cdetect -l"},
        {"an empty block file", "--block", "", 2,
         "fsbcheck: FILE: no bytes in it (an empty file: the read's error went to the terminal, not the file?); save "
         "the block with " + COMMANDS + "\n"},

        // The port list.
        {"an empty port list", "--ioports", "", 2,
         "fsbcheck: FILE: an empty port list; the kernel lists its port ranges to every user (only their addresses "
         "need root), so this is no copy of /proc/ioports: save it with sudo cat /proc/ioports > ioports.txt\n"},
        {"/proc/iomem", "--ioports",
         "00000000-00000fff : Reserved\n00001000-0009fbff : System RAM\n000f0000-000fffff : System ROM\n", 2,
         "fsbcheck: FILE:2: the range '1000-9FBFF' lies past FFFF, where no I/O port is: this is not the I/O port "
         "list (/proc/iomem is the memory map); save the port list with sudo cat /proc/ioports > ioports.txt\n"},
        {"/proc/iomem of a machine with memory past 4 GB", "--ioports",
         "00000000-00000fff : Reserved\n100000000-23fffffff : System RAM\n", 2,
         "fsbcheck: FILE:2: the range '100000000-23FFFFFFF' lies past FFFF, where no I/O port is: this is not the I/O "
         "port list (/proc/iomem is the memory map); save the port list with sudo cat /proc/ioports > ioports.txt\n"},
        {"ports under another function than the base's", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:1f.3\n    5000-501f : i801_smbus\n", 1,
         "WARNING: the kernel lists 5000-5007 under 0000:00:1f.3, another PCI function than 00:03.0, whose register "
         "gives the base: they are that device's, not the controller's the probe looks for."},
        {"ports under the base's own function that no driver has claimed", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n", 4,
         "no driver has claimed 5000-5007: they lie under 00:03.0, the function whose register gives the base, with "
         "no driver's entry over them: who owns them cannot be told. Load the controller's driver and save the list "
         "again: sudo modprobe \"$(cat /sys/bus/pci/devices/0000:00:03.0/modalias)\" sudo cat /proc/ioports > "
         "ioports.txt"},
        // Ports no driver claims are "cannot tell" wherever they lie, never
        // "unsafe" for want of an owner.
        {"nothing over the ports, a window elsewhere", "--ioports", "0000-0cf7 : PCI Bus 0000:00\n", 4,
         "nothing in FILE lists 5000-5007 no driver has claimed 5000-5007, as with the controller's driver unloaded: "
         "who owns them cannot be told."},
        {"ports under another domain's function of the same number", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0001:00:03.0\n    5000-501f : smbus_host\n", 1,
         "WARNING: the kernel lists 5000-5007 under 0001:00:03.0, another PCI function than 00:03.0"},
        {"two port lists in one file", "--ioports", fixture("ioports-smbus.txt") + fixture("ioports-other.txt"), 2,
         "fsbcheck: FILE:14: a second port list starts here: its ranges start again below '0d00-ffff : PCI Bus "
         "0000:00' (line 9)"},
        {"two entries over one port at one depth", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : smbus_host\n  5004-5004 : ata_piix\n", 2,
         "fsbcheck: FILE:3: '5004-5004 : ata_piix' (line 3) overlaps '5000-5007 : smbus_host' (line 2) at the same "
         "depth, which the kernel's list never does"},
        {"an entry running outside the one it is nested under", "--ioports",
         "0d00-ffff : PCI Bus 0000:00\n  5000-5003 : 0000:00:03.0\n    5000-5007 : smbus_host\n", 2,
         "FILE:3: '5000-5007 : smbus_host' (line 3) is nested under '5000-5003 : 0000:00:03.0' (line 2) but runs "
         "outside it"},
        {"smbus inside a longer word", "--ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : smbusy_watchdog\n", 1,
         "WARNING: the kernel does not list 5000-5007 as an SMBus controller's: it gives them to smbusy_watchdog."},
        {"SMBus as a word of its own", "--ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : Acme SMBus\n", 0,
         "the kernel lists these ports as an SMBus controller's"},
    };
    // Each case runs by itself with EXPECT checks, so one that fails does not hide those after it;
    // `c.what` in the messages tells which it was.
    for (const Case &c : cases) {
        const std::string option = c.option;
        // An option written with '=' at its end asks for the one-argument form, where the file's
        // name is joined to it.
        const bool joined = option.back() == '='; // --lspci=FILE
        // The option without its dashes goes along as the second argument. For the joined
        // "--lspci=", eight characters long, 8 - 3 = 5 characters from index 2 give "lspci", the
        // same as "--lspci" gives with npos.
        const std::string file = saved(c.text, option.substr(2, joined ? option.size() - 3 : std::string::npos));
        // The good evidence that each case starts from. The case's file takes the place of the one
        // given under the same option, so it is the only doubtful file in the run.
        std::vector<std::string> args = {"--lspci", "direct.txt", "--ioports", "ioports-smbus.txt"};
        // Three outcomes follow. The joined form removes the option and its value and adds a
        // single argument, since leaving the old pair would give --lspci twice. An option already
        // in the list has the value after it replaced. One that is not there, as --block, is added
        // at the end with its file.
        const auto at = std::find(args.begin(), args.end(), joined ? option.substr(0, option.size() - 1) : option);
        if (joined)
            args.erase(at, at + 2), args.push_back(option + file);
        else if (at != args.end())
            *(at + 1) = file;
        else
            args.insert(args.end(), {c.option, file});
        Result r = fsbcheck(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // The same arguments go along with the result, so the JSON form is checked in every case
        // of the table, refusals included. An empty string means that nothing disagreed.
        EXPECT_EQ(json_disagrees(args, r), "") << c.what;
        // A refusal goes to the error stream and a report to standard output, so the status
        // decides where to look.
        std::string said = r.status == 2 ? r.err : r.out;
        // The saved file's path is no part of what is tested, so each mention of it becomes FILE.
        // The search starts again from the front after each replacement, and it ends because
        // "FILE" does not contain the path.
        for (size_t p; (p = said.find(file)) != std::string::npos;)
            said.replace(p, file.size(), "FILE");
        // A whole refusal is compared exactly, its final newline included, so that nothing can be
        // added before or after it unnoticed.
        if (r.status == 2 && c.says.back() == '\n') {
            EXPECT_EQ(said, c.says) << c.what;
        } else {
            // Both sides go through one_line first, so that where the report breaks its lines does
            // not decide whether a sentence is found.
            EXPECT_NE(one_line(said).find(one_line(c.says)), std::string::npos)
                << c.what << ": no\n" << c.says << "\nin\n" << said;
        }
        // A refused file must leave standard output empty, or a script that reads the report would
        // get half of one.
        if (r.status == 2) {
            EXPECT_EQ(r.out, "") << c.what;
        }
    }
}

// A function that lspci lists but that read all ones when the dump was
// taken (asleep, or going away: "(rev ff)" and every byte ff) is no
// absent function: where the discovery reads it, the verdict waits for a
// dump in which it answers; where it does not, it changes nothing.
TEST(FsbcheckEvidence, AFunctionThatReadAllOnesIsNoAbsentOne)
{
    // Rewrites one function of a dump the way lspci shows one that reads all ones, and leaves the
    // other lines as they are.
    auto asleep = [](const std::string &dump, const std::string &bdf) {
        std::string out;
        std::istringstream in(dump);
        // True from the function's own line to the blank line after it. The reset at the blank
        // line matters: the next function's line has a ':' at index 2 as a row has, and with this
        // still set its text would be overwritten with f's.
        bool in_it = false;
        for (std::string l; std::getline(in, l);) {
            // `rfind` with position 0 matches only at the line's start, and the blank after the
            // address keeps a longer word from matching. In the rows below it, the first four
            // characters are the offset ("00: ") and stay; from index 4 each byte takes two digits
            // and a blank, hence the step of 3.
            if (l.rfind(bdf + " ", 0) == 0)
                in_it = true, l = bdf + " Device: Device ffff:ffff (rev ff)";
            else if (l.empty() || !isxdigit(uint8_t(l[0])) || l[2] != ':')
                in_it = in_it && !l.empty();
            else if (in_it)
                for (size_t at = 4; at + 1 < l.size(); at += 3)
                    l[at] = 'f', l[at + 1] = 'f';
            // getline takes the newline off, so it is put back here. Blank lines pass through the
            // same way, which keeps the devices apart and the dump's end whole.
            out += l + "\n";
        }
        return out;
    };
    // Two layouts, because the discovery reads different functions in each. In direct.txt device 3
    // gives the base itself; in selector-0.txt a selector in device 7 names the device that does,
    // 00:11.0, so there are two steps that can fail to answer.
    const std::string direct = fixture("direct.txt"), second = fixture("selector-0.txt");
    // `word` is the JSON verdict and `pci_state` the state of the first piece of evidence, the PCI
    // dump.
    struct Case {
        const char *what;
        std::string dump;
        int status;
        const char *word, *pci_state;
        std::string discovery_device; // its step that did not answer ("" for none)
    };
    // The first three put to sleep a function that the discovery needs, once for each role it can
    // have. The last is the control: 00:00.0 reads all ones as well, yet the verdict stays "safe"
    // and the dump "whole", since no step reads it.
    const std::vector<Case> cases = {
        {"device 3, whose ID picks the layout", asleep(direct, "00:03.0"), 4, "cannot-tell", "did-not-answer",
         "00:03.0"},
        {"device 7, whose selector names the base's device", asleep(second, "00:07.0"), 4, "cannot-tell",
         "did-not-answer", "00:07.0"},
        {"the device the selector names", asleep(second, "00:11.0"), 4, "cannot-tell", "did-not-answer", "00:11.0"},
        {"a function the discovery never reads", asleep(direct, "00:00.0"), 0, "safe", "whole", ""},
    };
    for (const Case &c : cases) {
        // If `asleep` found no such function in direct.txt, the dump would come back unchanged and
        // the case would test nothing. ASSERT ends the test there, for the checks below would only
        // mislead.
        ASSERT_NE(c.dump, direct) << c.what;
        // The block and the port list are good ones, so the sleeping function is the one thing
        // that can keep the verdict from "safe".
        const std::vector<std::string> args = {"--lspci", saved(c.dump, "asleep"), "--block", "block-133.i2c",
                                               "--ioports", "ioports-smbus.txt"};
        Result r = fsbcheck(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(json_disagrees(args, r), "") << c.what;
        // The word must not occur anywhere in the report: a device that is listed but silent is
        // present, and calling it absent would send the reader after the wrong layout.
        EXPECT_EQ(r.out.find("absent"), std::string::npos) << c.what << ": told as absent\n" << r.out;
        // A second run with --json added, because the states checked below are read by key and not
        // out of the report's prose. `args` itself stays as it was for the messages and the first
        // run.
        std::vector<std::string> with_json = args;
        with_json.push_back("--json");
        // Output that is no JSON makes the parser throw, which gtest counts as a failure of this
        // test.
        const nlohmann::json j = nlohmann::json::parse(fsbcheck(with_json).out);
        EXPECT_EQ(j["verdict"], c.word) << c.what;
        EXPECT_EQ(j["evidence"][0]["state"], c.pci_state) << c.what;
        // Stays empty when each step that is present also answered, which is what the control case
        // expects. If several steps were silent, the last would be kept.
        std::string silent;
        // `j` is const, and operator[] on a const object needs a key that exists. So each step
        // must carry "present", and those that are present must carry "answered" too; the && keeps
        // "answered" from being looked up for the others.
        for (const auto &step : j["discovery"])
            if (step["present"] == true && step["answered"] == false)
                silent = step["device"];
        EXPECT_EQ(silent, c.discovery_device) << c.what << ": " << j["discovery"];
        // Only a verdict that waits has something to ask for. The control case names no device, so
        // there would be no command to look for.
        if (c.status == 4) {
            // The advice must name the very function that was silent, as "sudo lspci -s 00:03.0
            // -x" for device 3, so that one read is enough to see whether it answers now.
            EXPECT_NE(j["evidence"][0]["get"].get<std::string>().find("sudo lspci -s " + c.discovery_device + " -x"),
                      std::string::npos)
                << c.what << ": " << j["evidence"][0];
        }
    }
}

// Standard input feeds one option at most: the second would read nothing.
TEST(FsbcheckEvidence, StandardInputFeedsOneFile)
{
    // Two different pairs share the "-": the dump with the block, and the block with the port
    // list. The rule must therefore hold between options and not for --lspci alone.
    for (const auto &args : std::vector<std::vector<std::string>>{{"--lspci", "-", "--block", "-"},
                                                                   {"--lspci", "direct.txt", "--block", "-", "--ioports", "-"}}) {
        // The input is a real dump and not empty, so the refusal cannot come from having nothing
        // to read.
        Result r = fsbcheck(args, fixture("direct.txt"));
        EXPECT_EQ(r.status, 2) << r.out;
        // The text begins at " -:" because the options named before it differ between the two
        // pairs.
        EXPECT_NE(r.err.find(" -: standard input can feed one of them only; save the other to a file and name it\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A fake machine whose sysfs shows these functions to root, and whose
// /proc/ioports is `ports`.
struct Machine {
    // The folder carries the process number, so test programs running side by side do not share
    // one. Within one process all machines have the same path: one must be destroyed before the
    // next is built, as the loop below does.
    fs::path root;
    explicit Machine(const std::string &lspci, const std::string &ports)
    {
        // A folder left behind by a run that was killed could hold functions of another machine,
        // so it is removed before anything is written.
        root = fs::temp_directory_path() / ("fsbcheck-machine-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // "0000:00": the folder of functions there, and none in it.
        if (lspci == "0000:00")
            fs::create_directories(root / "sys/bus/pci/devices");
        // `lspci` selects one of three machines: an empty text leaves no PCI folder at all, as in
        // a container; "0000:00" gives the folder with nothing in it; any other text is parsed as
        // a dump and written out as sysfs files.
        if (!lspci.empty() && lspci != "0000:00")
            write_sysfs(root, check::parse_lspci(lspci, "dump").functions);
        // The port list is written in all three cases, an empty one too, so a machine that lists
        // no ports still has the file. The stream is a temporary that closes at the end of its
        // statement, so the text is on disk before the program reads it.
        fs::create_directories(root / "proc");
        std::ofstream(root / "proc/ioports") << ports;
    }
    // Owns the folder and removes it with everything inside. A copy of a Machine would remove it
    // under the first one, so hand on system() instead.
    ~Machine() { fs::remove_all(root); }
    // Starts from nowhere() and changes the root alone. The result holds the path but does not
    // keep the folder alive, so the Machine must outlive the run that uses it.
    check::System system() const
    {
        check::System s = nowhere();
        s.root = root.string();
        return s;
    }
};

// A dump is judged against this machine's port list only where this
// machine is the dump's board.
TEST(FsbcheckEvidence, ThisMachinesPortListCountsOnlyForItsOwnDump)
{
    // Gives the ports to something that is no SMBus controller. If this list were counted the
    // status would be 1, so a 4 below shows that it was left aside.
    const std::string NOT_SMBUS = "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : parport0\n";
    const std::string NO_LIST =
        "no port list for this board: this machine's /proc/ioports is its own, and its PCI configuration space is "
        "not the dump's, so the board's ports may lie elsewhere. Ask for the board's (sudo cat /proc/ioports > "
        "ioports.txt) and pass it with --ioports FILE.";
    // The ten characters replaced hold the row's offset and its first two bytes. The register is
    // stored low byte first, so 03 50 reads 0x5003 and 03 60 reads 0x6003: the same devices, with
    // the base moved.
    std::string other = fixture("direct.txt");
    other.replace(other.find("\n80: 03 50"), 10, "\n80: 03 60"); // base 6000
    // The counterpart of NOT_SMBUS: the function that gives the base, with a driver's entry nested
    // under it. Counted, it leads to status 0.
    const std::string SMBUS = "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n    5000-501f : xyz-smb\n";
    // The dump judged is direct.txt in each case; what varies is the machine that the program
    // believes it runs on, and the arguments added after the dump.
    struct Case {
        const char *what;
        std::string machine; // its configuration space, as lspci -xxx
        std::string ports;   // its /proc/ioports
        std::vector<std::string> args; // beside --lspci direct.txt; PROC: this machine's /proc/ioports, COPY: a copy
        int status;
        std::string says; // in the report, or the whole refusal
    };
    // The dump as sysfs gives it to an ordinary user: the first 64 bytes of each function. The
    // registers past them, such as 0x80 with the base, are missing, so the two boards can be
    // neither matched nor told apart.
    std::string short_64;
    for (size_t at = 0, nl; (nl = fixture("direct.txt").find('\n', at)) != std::string::npos; at = nl + 1) {
        // The line keeps its newline, so a blank line has length 1 and passes the test on length.
        // The lines that name a function have a ':' at index 2 as rows do, and are kept because
        // their bus number starts below '4'; rows 40 to f0 are dropped.
        const std::string l = fixture("direct.txt").substr(at, nl + 1 - at);
        if (l.size() < 3 || l[2] != ':' || l[0] < '4') // sysfs shows rows 00-30 to a user who is not root
            short_64 += l;
    }
    // A path here, not the dump's text as in the tests above: it is passed on the command line and
    // replaced by DUMP in what is said.
    const std::string direct = FIXTURES + "/direct.txt";
    // The machines differ from the dump in one thing at a time, so each row shows one difference
    // that must be noticed, or, for the status register, one that must be overlooked.
    const std::vector<Case> cases = {
        {"another machine", fixture("selector-0.txt"), NOT_SMBUS, {}, 4, NO_LIST},
        {"this machine, maybe, read without root", short_64, NOT_SMBUS, {}, 4,
         "no port list for this board: this machine's /proc/ioports counts only where this machine is the dump's "
         "board, and without root its sysfs shows too little of its PCI configuration space to tell."},
        {"another machine, alike but for the base", other, NOT_SMBUS, {}, 4, NO_LIST},
        {"another machine, alike but for its host bridge", [] {
             // Five characters past the match lies the function's first byte, and eleven
             // characters are the four ID bytes with their blanks. The first "\n00: " in the dump
             // is the host bridge's row.
             std::string t = fixture("direct.txt");
             t.replace(t.find("\n00: ") + 5, 11, "86 80 90 71"); // 00:00.0's IDs
             return t;
         }(),
         NOT_SMBUS, {}, 4, NO_LIST},
        {"another machine, alike but for a function on bus 0 the probe never reads", [] {
             // Adds a whole function that direct.txt lacks. The text gives its first four bytes
             // and the loop the other 252: a blank before each byte, or a new row where `i` is a
             // multiple of 16, so 16 starts "10: 00" and 240 starts "f0: 00".
             std::string t = fixture("direct.txt") + "00:1f.0 ISA bridge: Device 1234:2410\n00: 34 12 10 24";
             for (int i = 4; i < 256; i++)
                 t += (i % 16 ? " 00" : "\n" + std::string(1, "0123456789abcdef"[i / 16]) + "0: 00");
             return t + "\n\n";
         }(),
         NOT_SMBUS, {}, 4, NO_LIST},
        {"a container: no PCI devices in its sysfs", "", NOT_SMBUS, {}, 4, NO_LIST},
        {"the board itself", fixture("direct.txt"), NOT_SMBUS, {}, 1, "it gives them to parport0"},
        {"the board itself, its status register changed since the dump", [] {
             // The match starts at the newline, so index 23 is the byte at offset 6, and five
             // characters cover offsets 6 and 7, the PCI status register. Its bits change while a
             // machine runs, so a difference there must not make the board a stranger to its own
             // dump.
             std::string t = fixture("direct.txt");
             t.replace(t.find("\n00: 34 12 63 15 00 00 00 00") + 23, 5, "10 02"); // 00:03.0's status
             return t;
         }(),
         NOT_SMBUS, {}, 1, "it gives them to parport0"},
        {"a sysfs with no PCI function at all", "0000:00", NOT_SMBUS, {}, 4, NO_LIST},
        {"the board itself, whose list gives the ports to its SMBus driver", fixture("direct.txt"), SMBUS, {}, 0,
         "the kernel lists these ports as an SMBus controller's"},
        {"this machine's own list given for another board's dump", fixture("selector-0.txt"), SMBUS,
         {"--ioports", "PROC"}, 4,
         "the port list PROC is this machine's own (its /proc/ioports), and this machine is not the dump's board: it "
         "says nothing of the board's ports."},
        {"a copy of this machine's list given for another board's dump", fixture("selector-0.txt"), SMBUS,
         {"--ioports", "COPY"}, 4, "is this machine's own (its /proc/ioports)"},
        {"a copy of this machine's list given for its own dump", fixture("direct.txt"), SMBUS, {"--ioports", "COPY"}, 0,
         "the kernel lists these ports as an SMBus controller's"},
        {"--read-block beside another board's dump", fixture("selector-0.txt"), SMBUS, {"--read-block"}, 2,
         "fsbcheck: --read-block reads this machine's SMBus, and this machine is not the board of DUMP: its PCI "
         "configuration space is not the dump's; read the block on the board itself (sudo ./fsbcheck --read-block "
         "there), or give its block file with --block FILE\n"},
        {"--read-block beside another board's dump, with --bus", fixture("selector-0.txt"), SMBUS,
         {"--read-block", "--bus", "0"}, 2, "--read-block reads this machine's SMBus, and this machine is not the board"},
        {"this machine lists no ports (a container)", fixture("direct.txt"), "", {}, 4,
         "this machine's /proc/ioports lists no port at all, as a container sees it"},
    };
    // The machine is built anew for each case and removed at the end of the loop's body, before
    // the next one takes the same folder.
    for (const Case &c : cases) {
        Machine m(c.machine, c.ports);
        // The same text as the machine's own /proc/ioports under another path. The program must
        // know the list by what it holds, since the name tells nothing.
        const std::string copy = saved(c.ports, "copy");
        // PROC and COPY stand for paths that are known only once the machine exists, so they are
        // filled in here; other arguments pass unchanged.
        std::vector<std::string> args = {"--lspci", direct};
        for (const std::string &a : c.args)
            args.push_back(a == "PROC" ? (m.root / "proc/ioports").string() : a == "COPY" ? copy : a);
        Result r = run_args(args, "", m.system());
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // Lines are joined before the paths are replaced, so the whole refusal below is compared
        // in its joined form, on both sides.
        std::string said = one_line(r.status == 2 ? r.err : r.out);
        // Only these two paths get a name. The copy's path stays in the text, which is why its
        // case looks for words that come after the file's name.
        for (const auto &[name, path] : {std::pair<std::string, std::string>{"PROC", (m.root / "proc/ioports").string()},
                                         {"DUMP", direct}})
            for (size_t p; (p = said.find(path)) != std::string::npos;)
                said.replace(p, path.size(), name);
        // As in the first test, a final newline in `says` marks a whole refusal. It is tested on
        // the text as written in the table, before one_line is applied.
        if (r.status == 2 && c.says.back() == '\n') {
            EXPECT_EQ(said, one_line(c.says)) << c.what;
        } else {
            EXPECT_NE(said.find(one_line(c.says)), std::string::npos) << c.what << "\n" << r.out << r.err;
        }
    }
}

// Every name fsbcheck prints is escaped and cut: a file's, in the report
// and in a refusal, and an owner's.
TEST(FsbcheckEvidence, NamesAreShownEscapedAndCut)
{
    // A folder for this process alone, made first because a file with an odd name has to be
    // written into it.
    const std::string folder = fs::temp_directory_path() / ("fsbcheck-names-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // ESC [2J is the sequence that clears a terminal's screen. It is a legal file name on Linux,
    // so a name printed raw could wipe the report above it.
    const std::string esc = folder + "/board\x1b[2J.txt";
    std::ofstream(esc) << fixture("direct.txt");
    Result r = fsbcheck({"--lspci", esc});
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "the name moved the terminal's cursor";
    // The escape byte is shown as the four characters \x1B and the rest of the name as it is, with
    // its end still readable before the bracket that closes it.
    EXPECT_NE(r.out.find("board\\x1B[2J.txt):"), std::string::npos) << r.out;

    // None of the three can be opened. They try the three ways a name can spoil the message: by a
    // terminal sequence, by a line break of its own, and by its length of 3000 characters and
    // more.
    for (const std::string &name : {folder + "/no\x1b[2Jsuch", folder + "/two\nlines", folder + std::string(3000, 'x')}) {
        Result bad = fsbcheck({"--lspci", name});
        EXPECT_EQ(bad.status, 2);
        // The message's own newline is the one allowed. The name with "\n" in it would make two if
        // it were printed raw.
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << "not one line:\n" << bad.err;
        EXPECT_EQ(bad.err.find('\x1b'), std::string::npos) << bad.err;
        // The limit is for the whole message, reason and newline included. Together with the next
        // check it shows that the name is what gets cut, and not the reason after it.
        EXPECT_LE(bad.err.size(), 160u) << "a long name runs on:\n" << bad.err;
        EXPECT_NE(bad.err.find(": cannot read it: "), std::string::npos) << bad.err;
    }
    // Having one line is not enough: the newline must still be shown, as \x0A, so that the reader
    // can tell which file was meant.
    EXPECT_NE(fsbcheck({"--lspci", folder + "/two\nlines"}).err.find("two\\x0Alines"), std::string::npos);
    // The checks above are EXPECT and not ASSERT, so a failed one still comes down to this line
    // and the folder is removed.
    fs::remove_all(folder);

    // A port list holds no control byte but DEL, which lines of text may.
    Result owner = fsbcheck({"--lspci", "direct.txt", "--ioports",
                             saved("0d00-ffff : PCI Bus 0000:00\n  5000-5007 : evil\x7F" "driver\n")});
    // The name is written as two literals because a hex escape takes all the hex digits that
    // follow: in one piece, \x7F would swallow the d of "driver". The entry is looked for first as
    // the report quotes it from the list.
    EXPECT_NE(owner.out.find("5000-5007 : evil\\x7Fdriver\n"), std::string::npos) << owner.out;
    // The owner is named a second time in the sentence that judges the ports, which must escape it
    // as well.
    EXPECT_NE(one_line(owner.out).find("it gives them to evil\\x7Fdriver."), std::string::npos) << owner.out;
}

} // namespace
