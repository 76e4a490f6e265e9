// Whether fsbcheck's --json output is one JSON object whose "status" is
// `status`, and whether it holds an "error": the JSON library's parser in a
// file of its own, built without the sanitizers (it is not under test).
#pragma once

#include <string>

namespace fuzzcheck {

enum class Json { NOT_AN_OBJECT, WRONG_STATUS, VERDICT, REFUSAL };
Json judge_json(const std::string &text, int status);

} // namespace fuzzcheck
