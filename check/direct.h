// The probe's own block read, made on the board's controller itself from
// Linux: the same hw/ code that the DOS program runs, over the simulated
// PC with the controller's eight ports and the delay port going to the
// machine's real ones (ioperm). Only where fsbcheck's judgement says the
// probe would drive a controller, on this machine, with no kernel driver
// bound to it, its ports given to no one else, and the function an SMBus
// controller's; anything else is refused, saying which check failed.
#pragma once

#include <string>

#include "check/evidence.h"
#include "check/live.h"
#include "check/verdict.h"

namespace check {

// `f`: the function whose register gives the base, as sysfs shows it.
BlockEvidence read_direct(const System &s, const Evidence &e, const Discovery &d, const FunctionInSysfs &f,
                          const std::string &as_root);

} // namespace check
