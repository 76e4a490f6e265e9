// What both fuzz targets share.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/sim/machine.h"

namespace fuzzcase {

[[noreturn]] inline void broken(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

// One machine, laid afresh for each input: copying into memory already
// there costs far less than a new megabyte.
inline sim::Machine &fresh_machine()
{
    static const sim::Machine fresh;
    static sim::Machine m;
    m = fresh;
    return m;
}

} // namespace fuzzcase
