// The boards of the whole-report tests, one of each kind of outcome, and
// fsbcheck run over them from the fixtures' folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/check/run.h"

namespace checkrun {

// One board of each kind of outcome, each verdict among them, and the name
// of its whole report.
struct WholeCase {
    const char *name; // of the expected text
    std::vector<std::string> args;
    int status;
};
inline const std::vector<WholeCase> &whole_cases()
{
    static const std::vector<WholeCase> cases = {
        {"drives-smbus-133", {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-smbus.txt"}, 0},
        {"drives-smbus-no-block", {"--lspci", "selector-0.txt", "--ioports", "ioports-smbus.txt"}, 0},
        {"warns-other-owner", {"--lspci", "selector-0.txt", "--block", "block-32.i2c", "--ioports", "ioports-other.txt"},
         1},
        {"cannot-tell-no-owner", {"--lspci", "direct.txt", "--block", "block-short.i2c", "--ioports", "ioports-nobody.txt"}, 4},
        {"warns-delay-port", {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-watchdog.txt"}, 1},
        {"cannot-tell-asleep", {"--lspci", "asleep.txt", "--ioports", "ioports-smbus.txt"}, 4},
        {"touches-nothing", {"--lspci", "nothing.txt", "--block", "block-133.i2c"}, 3},
        {"touches-nothing-absent-device", {"--lspci", "absent-base-device.txt"}, 3},
        {"cannot-tell-ports-without-root",
         {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-hidden.txt"}, 4},
        {"cannot-tell-cut-dump", {"--lspci", "cut.txt", "--ioports", "ioports-smbus.txt"}, 4},
        {"bad-input", {"--lspci", "bad-row.txt"}, 2},
    };
    return cases;
}

// Run from the fixtures' folder with bare names, so that the reports do not
// depend on where the tree lies.
inline Result from_fixtures(std::vector<std::string> args)
{
    if (std::find(args.begin(), args.end(), "--ioports") == args.end())
        args.insert(args.end(), {"--ioports", "ioports-smbus.txt"});
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(FIXTURES);
    Result r = run_args(args, "", nowhere());
    std::filesystem::current_path(here);
    return r;
}

} // namespace checkrun
