// fsbcheck: what FSBPROBE.COM would do on a board, told from the board's
// Linux dumps or read on the board itself. The probe's own code decides,
// run over the simulated PC laid out from the weighed evidence; this only
// tells what that run did.
#pragma once

#include <iosfwd>

#include "check/live.h"
#include "check/options.h"
#include "check/verdict.h"

namespace check {

// The stages in turn, up to the Verdict: reading, weighing, judging (and
// the live read, where asked for). Throws InputError for what cannot be
// used.
Verdict verdict_of(const Options &o, const System &sys, std::istream &in);

// fsbcheck [--lspci FILE] [--block FILE | --read-block | --read-direct]
// [--bus N] [--ioports FILE] [--json]; returns the exit status (Status). The report
// goes to `out`; a refusal, one line, to `err` (with --json both go to
// `out` as JSON). It looks at the machine through `sys`: this one's unless
// a test gives another.
int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err, const System &sys);
int fsbcheck(int argc, char **argv, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace check
