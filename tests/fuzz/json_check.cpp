#include "tests/fuzz/json_check.h"

#include <nlohmann/json.hpp>

namespace fuzzcheck {

Json judge_json(const std::string &text, int status)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Json::NOT_AN_OBJECT;
    if (!j.contains("status") || j["status"] != status)
        return Json::WRONG_STATUS;
    return j.contains("error") ? Json::REFUSAL : Json::VERDICT;
}

} // namespace fuzzcheck
