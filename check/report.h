// The Verdict told in words, for the board's owner.
#pragma once

#include <string>

#include "check/verdict.h"

namespace check {

std::string report(const Verdict &v);

} // namespace check
