// The Verdict as one JSON object, for scripts and for people who triage
// many boards' dumps; and a refusal as one of its own. FORMAT counts up
// whenever a field changes its meaning or goes.
#pragma once

#include <string>

#include "check/text.h"
#include "check/verdict.h"

namespace check {

enum : int {
    JSON_FORMAT = 3,
};

std::string json(const Verdict &v);
std::string json(const InputError &e);

} // namespace check
