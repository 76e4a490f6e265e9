#include "check/options.h"

#include "check/text.h"
#include "version.h"

namespace check {

namespace {

const char USAGE[] = "usage: fsbcheck [--lspci FILE] [--block FILE | --read-block | --read-direct] [--bus N] "
                     "[--ioports FILE] [--json] [--help | --version]";

const char HELP[] =
    "What FSBPROBE.COM would do on a board, told from the board's Linux dumps or\n"
    "read on the board itself: it runs the probe's own code over a simulated PC\n"
    "laid out from them.\n"
    "\n"
    "  --lspci FILE    the board's PCI configuration space, as 'sudo lspci -xxx'\n"
    "                  prints it (FILE - reads standard input); without it, this\n"
    "                  Linux's own /sys/bus/pci/devices (as root)\n"
    "  --read-block    read the clock generator's block on this board, through\n"
    "                  the kernel's SMBus driver, as the probe would: one SMBus\n"
    "                  block read from 0x69, and only where the probe would\n"
    "                  drive a controller (as root; needs the i2c-dev module)\n"
    "  --read-direct   read it as the probe itself does, with the probe's own\n"
    "                  code on the controller's ports, the kernel's driver for\n"
    "                  it unbound from the controller meanwhile (as root: for\n"
    "                  a driver that reports no count, as the 0x1563\n"
    "                  controller's does)\n"
    "  --bus N         the SMBus adapter i2c-N to read on; without it, the one\n"
    "                  the kernel binds to the controller's PCI function (needed\n"
    "                  with --lspci: the dump may come from another machine)\n"
    "  --block FILE    the block as i2cget or i2cdump printed it, or its bytes\n"
    "                  in hex; without it or --read-block the outcome is not told\n"
    "  --ioports FILE  the board's I/O port list (sudo cat /proc/ioports); without\n"
    "                  it, this machine's /proc/ioports, where it is the board's\n"
    "  --json          the same verdict as one JSON object, on one line of\n"
    "                  standard output (--help and --version stay text)\n"
    "  -h, --help      this help\n"
    "  --version       fsbcheck's version, the release's\n"
    "\n"
    "Standard input (-) can feed one of the files, not two.\n"
    "\n"
    "On the board, under Linux:\n"
    "  sudo ./fsbcheck --read-block\n"
    "or, for a board you cannot run it on yourself, its owner saves:\n"
    "  sudo lspci -xxx > board.txt\n"
    "  sudo modprobe i2c-dev\n"
    "  i2cdetect -l                                       (BUS: the SMBus adapter's)\n"
    "  sudo i2cget -y BUS 0x69 0x00 s > block.txt 2>&1    (i2c-tools 4.3 and later)\n"
    "  sudo cat /proc/ioports > ioports.txt\n"
    "and before i2c-tools 4.3, in place of that i2cget:\n"
    "  sudo i2cdump -y BUS 0x69 s > block.txt 2>&1        (before 4.4)\n"
    "On device 3's controller 0x1563 i2cget and i2cdump cannot report the block\n"
    "(its kernel driver reports no count): on the board, run\n"
    "  sudo ./fsbcheck --read-direct\n"
    "\n"
    "Exit status: 0 (safe) the probe would drive a controller whose ports the\n"
    "board's own port list, read as root, gives to an SMBus driver alone;\n"
    "1 (unsafe) it would touch ports the list gives to something else (the\n"
    "controller's, 0CF8-0CFF or 00EB): do not run it there; 2 the input\n"
    "could not be used; 3 (safe) it would touch no controller port and say\n"
    "\"Unknow\"; 4 (cannot tell) the verdict needs evidence that is missing or\n"
    "is not the board's (ports no driver claims among it): the report names\n"
    "each piece and the command that gets it.\n";

} // namespace

const char *version()
{
    return FSBPROBE_VERSION;
}

std::string help_text()
{
    // The usage line at most 79 columns: cut before --bus.
    const std::string usage = USAGE;
    const size_t cut = usage.find(" [--bus N]");
    return usage.substr(0, cut) + "\n" + std::string(15, ' ') + usage.substr(cut) + "\n" + HELP;
}

namespace {

// The options that take a value: the word after each is that value.
const char *const VALUE_OPTIONS[] = {"--lspci", "--block", "--ioports", "--bus"};

bool takes_value(const std::string &a)
{
    for (const char *v : VALUE_OPTIONS)
        if (a == v)
            return true;
    return false;
}

} // namespace

bool asks_for_json(int argc, char **argv)
{
    bool json = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (takes_value(a))
            i++; // its value, even one that reads "--json"
        else
            json |= a == "--json";
    }
    return json;
}

std::string as_root(const Options &o)
{
    std::string out = "sudo ./fsbcheck";
    for (const std::string &a : o.args) {
        const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789-_./=:,+@%") == std::string::npos;
        std::string q = "'";
        for (char c : a)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += " " + (plain ? a : shown_name(q + "'", FILE_SHOWN_MAX));
    }
    return out;
}

Options parse_options(int argc, char **argv)
{
    Options o;
    int stdin_users = 0;
    std::string stdin_first;
    // --lspci=FILE is --lspci FILE, as most Linux tools take it.
    std::vector<std::string> given;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            given.push_back(a.substr(0, eq));
            given.push_back(a.substr(eq + 1));
        } else {
            given.push_back(a);
        }
    }
    o.args = given;
    std::vector<char *> split{argv[0]};
    for (std::string &a : given)
        split.push_back(a.data());
    argc = int(split.size());
    argv = split.data();
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // A value that is itself an option ("--lspci --block x") is a
        // missing value, not a file named "--block".
        auto value = [&](const char *what) {
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
                refuse(a + ": expected " + what + " after it");
            return std::string(argv[++i]);
        };
        auto file = [&](std::string &into, bool &have) {
            if (have)
                refuse(a + " given twice: give each file once");
            into = value("a file name");
            have = true;
            if (into == "-" && stdin_users++ == 0)
                stdin_first = a;
            else if (into == "-")
                refuse(stdin_first + " - and " + a + " -: standard input can feed one of them only; save the "
                                                     "other to a file and name it");
        };
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--json")
            o.json = true;
        else if (a == "--lspci")
            file(o.lspci, o.have_lspci);
        else if (a == "--block")
            file(o.block, o.have_block);
        else if (a == "--ioports")
            file(o.ioports, o.have_ioports);
        else if (a == "--read-block")
            o.read_block = true;
        else if (a == "--read-direct")
            o.read_direct = true;
        else if (a == "--bus") {
            const std::string n = value("the adapter's number N of i2c-N");
            unsigned long v = 0;
            bool ok = !n.empty() && n.size() <= 7 && n.find_first_not_of("0123456789") == std::string::npos;
            if (ok)
                v = std::stoul(n);
            if (!ok || v > BUS_MAX)
                refuse("--bus " + quote(n) + ": expected the adapter's number N of i2c-N, as i2cdetect -l lists them");
            o.bus = long(v);
        } else
            refuse(std::string(USAGE) + " (" + quote(a) + " is none of them; fsbcheck --help tells more)");
    }
    if (o.read_block && o.have_block)
        refuse("--block FILE and --read-block: give the block one way, not both");
    if (o.read_direct && (o.have_block || o.read_block))
        refuse(std::string(o.have_block ? "--block FILE" : "--read-block") +
               " and --read-direct: give the block one way, not both");
    return o;
}

} // namespace check
