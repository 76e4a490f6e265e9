// fsbcheck as its tests run it: in-process, with the fixtures' folder for
// bare file names, and a port list that is a fixture unless a case names
// one, never the list of the machine the tests run on.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.h"

namespace checkrun {

const std::string FIXTURES = FSBCHECK_FIXTURES;

struct Result {
    int status;
    std::string out, err;
};

// A fake machine that has nothing: no files, and every device node
// missing. The tests that need more give their own.
inline check::System nowhere()
{
    check::System s;
    s.root = FIXTURES + "/no-such-root";
    s.open = [](const std::string &) { return -2; /* ENOENT */ };
    s.ioctl = [](int, unsigned long, void *) { return -25; /* ENOTTY */ };
    s.close = [](int) {};
    // A kernel log from the boot on, in which no driver turned decoding on.
    s.kernel_log = [] { return check::System::KernelLog{0, true, {"Linux version 6.1.0"}}; };
    return s;
}

// The tool with exactly these arguments.
inline Result run_args(std::vector<std::string> args, const std::string &input, const check::System &sys)
{
    std::vector<char *> argv{const_cast<char *>("fsbcheck")};
    for (auto &a : args)
        argv.push_back(a.data());
    const int argc = int(argv.size());
    argv.push_back(nullptr); // as a program's argv ends
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = check::fsbcheck(argc, argv.data(), in, out, err, sys);
    return {status, out.str(), err.str()};
}

inline Result fsbcheck(std::vector<std::string> args, const std::string &input = "",
                       const check::System &sys = nowhere())
{
    if (std::find(args.begin(), args.end(), "--ioports") == args.end())
        args.insert(args.end(), {"--ioports", "ioports-smbus.txt"});
    for (size_t i = 1; i < args.size(); i++) {
        std::string &a = args[i];
        bool file = args[i - 1] == "--lspci" || args[i - 1] == "--block" || args[i - 1] == "--ioports";
        if (file && a != "-" && a[0] != '/' && a.rfind("--", 0) != 0)
            a = FIXTURES + "/" + a;
    }
    return run_args(args, input, sys);
}

// The same run with --json against its text: the status, the verdict's
// word, each piece of evidence as the text tells it, and a refusal's one
// line. "" where they agree, else what differs. Run as fsbcheck() runs
// it, with the fixtures for bare names; over `sys` as given, the args as
// they stand.
std::string json_disagrees(std::vector<std::string> args, const Result &text);
std::string json_disagrees(std::vector<std::string> args, const Result &text, const check::System &sys);

// A text saved as a file for one run, in a temporary folder; its path.
// Files saved under one name replace each other.
inline std::string saved(const std::string &text, const std::string &name = "file")
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("fsbcheck-test-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A fixture's text.
inline std::string fixture(const std::string &name)
{
    std::ifstream f(FIXTURES + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A text with every run of blanks and line ends as one blank: a sentence
// reads the same whichever line the report wraps it onto.
inline std::string one_line(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    return out;
}

// Functions as this Linux's sysfs under `root` holds them: a folder each,
// its config file the function's bytes.
inline void write_sysfs(const std::filesystem::path &root, const std::vector<check::PciFunction> &functions)
{
    for (const check::PciFunction &f : functions) {
        char name[32];
        snprintf(name, sizeof name, "0000:00:%02x.%u", f.dev, f.fn);
        std::filesystem::create_directories(root / "sys/bus/pci/devices" / name);
        std::ofstream(root / "sys/bus/pci/devices" / name / "config", std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
}

// The functions of a sysfs tree under `root` as lspci -xxx prints them,
// a function's bytes from its config file.
inline std::string lspci_of_tree(const std::filesystem::path &root)
{
    namespace fs = std::filesystem;
    std::string out;
    // In lspci's order, which a directory's listing need not keep.
    std::vector<fs::path> functions(fs::directory_iterator(root / "sys/bus/pci/devices"), {});
    std::sort(functions.begin(), functions.end());
    for (const auto &e : functions) {
        std::ifstream in(e / "config", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        out += e.filename().string().substr(5) + " Device\n";
        for (size_t i = 0; i < bytes.size(); i++) {
            char cell[32];
            if (i % 16 == 0)
                snprintf(cell, sizeof cell, "%02zx: %02x", i, uint8_t(bytes[i]));
            else
                snprintf(cell, sizeof cell, " %02x", uint8_t(bytes[i]));
            out += cell;
            if (i % 16 == 15)
                out += "\n";
        }
        out += "\n";
    }
    return out;
}

} // namespace checkrun
