/*
 * Compares a text report with the JSON of the same command line and returns the first difference
 * as words for a failure message, or an empty string where the two agree. Both entry points add
 * --json to their own copy of the arguments, run it and pass the result to one comparison; the one
 * given a check::System runs against that. The comparison goes from exit status to verdict to
 * evidence, and ends early at a refusal, whose verdict has to be null.
 */
#include <map>

#include <nlohmann/json.hpp>

#include "tests/check/run.h"

namespace checkrun {

namespace {

// The command line run again, which the JSON's run gives with --json.
std::string without_json(std::string s)
{
    for (size_t at; (at = s.find(" --json")) != std::string::npos;)
        s.erase(at, 7);
    return s;
}

std::string disagrees(const Result &r, const Result &text)
{
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded())
        return "the JSON does not parse:\n" + r.out;
    if (j["status"] != text.status)
        return "the JSON's status is " + j["status"].dump() + ", the text's " + std::to_string(text.status);
    if (text.status == 2) {
        const std::string line = text.err.substr(0, text.err.find('\n'));
        return j["verdict"].is_null() && without_json(j["error"]["text"]) == line
                   ? ""
                   : "the JSON's refusal is not the text's '" + line + "': " + j.dump();
    }
    // "Verdict: safe: ...", "Verdict: cannot tell: ...": the word scripts get.
    const size_t at = text.out.rfind("\nVerdict: ");
    if (at == std::string::npos)
        return "the text has no verdict";
    // The word ends at the next colon, and 10 is the length of "\nVerdict: ". "cannot tell"
    // becomes "cannot-tell", as the JSON spells it.
    std::string word = text.out.substr(at + 10, text.out.find(':', at + 10) - at - 10);
    std::replace(word.begin(), word.end(), ' ', '-');
    if (j["verdict"] != word)
        return "the JSON's verdict is " + j["verdict"].dump() + ", the text's " + word;
    // The evidence as the text tells it, word for word: each piece's
    // words, and where it is wanting, how to get it and each command.
    const std::map<std::string, std::string> named = {
        {"pci", "PCI configuration space"}, {"ports", "port list"}, {"block", "block"}};
    std::string from_json = "Evidence:";
    for (const auto &p : j["evidence"]) {
        const bool wanting = p["wanting"] == true;
        from_json += " " + named.at(p["piece"]) + ": " + (wanting ? "WANTING: " : "") + p["found"].get<std::string>();
        // The JSON's commands may repeat the --json of their own run, which the text's cannot, so
        // it is dropped before the two are compared.
        const std::string get = p["get"].is_null() ? "" : without_json(p["get"]);
        if (wanting)
            from_json += " get it" + (p["how"].is_null() ? std::string() : ", " + p["how"].get<std::string>()) + ": " +
                         get;
    }
    const size_t evidence = text.out.rfind("\nEvidence:\n");
    std::string told = one_line(text.out.substr(evidence == std::string::npos ? 0 : evidence, at - evidence));
    while (!told.empty() && told.back() == ' ')
        told.pop_back();
    while (!told.empty() && told.front() == ' ')
        told.erase(0, 1);
    // A text without an evidence part fails here whatever was cut out above, where the search then
    // began at offset 0.
    if (evidence == std::string::npos || told != one_line(from_json))
        return "the JSON's evidence is not the text's:\n" + one_line(from_json) + "\nagainst\n" + told;
    return "";
}

} // namespace

std::string json_disagrees(std::vector<std::string> args, const Result &text)
{
    args.push_back("--json");
    return disagrees(fsbcheck(args), text);
}

std::string json_disagrees(std::vector<std::string> args, const Result &text, const check::System &sys)
{
    args.push_back("--json");
    return disagrees(run_args(args, "", sys), text);
}

} // namespace checkrun
