#include "check/json.h"

#include <nlohmann/json.hpp>

#include "check/options.h"

namespace check {

namespace {

using Json = nlohmann::json;

Json answer(const Answer &a)
{
    const std::string value = a.mbclk.rfind("MBCLK=", 0) == 0 ? a.mbclk.substr(6) : std::string();
    return {{"line", a.line}, {"exit_status", a.status}, {"mbclk", a.mbclk.rfind("MBCLK=", 0) == 0 ? Json(value) : Json()}};
}

Json config_read(const ConfigRead &r, bool present)
{
    return {{"device", bdf(r.dev, r.fn)}, {"register", hex(r.reg, 2)}, {"width", r.width},
            {"value", hex(r.value, r.width / 4)}, {"present", present}};
}

const char *owners_state(Verdict::Owners::State s)
{
    using O = Verdict::Owners;
    switch (s) {
    case O::NOT_DRIVEN: return "not-driven";
    case O::NO_LIST: return "no-list";
    case O::NOT_BOARDS: return "not-the-boards";
    case O::UNSURE: return "cannot-tell";
    case O::HIDDEN: return "no-addresses";
    case O::SMBUS: return "smbus";
    case O::OTHER: return "other";
    }
    return "";
}

Json owners(const Verdict &v)
{
    const Verdict::Owners &o = v.owners;
    Json j = {{"state", owners_state(o.state)}, {"list", o.file.empty() ? Json() : Json(o.file)}};
    if (o.state != Verdict::Owners::SMBUS && o.state != Verdict::Owners::OTHER)
        return j;
    j["entries"] = Json::array();
    for (const auto &e : o.entries)
        j["entries"].push_back({{"depth", e.depth}, {"from", hex(e.lo, 4)}, {"to", hex(e.hi, 4)}, {"name", e.name}});
    j["more_entries"] = o.more_entries;
    j["owners"] = o.deepest;
    j["only_a_window"] = o.window_only;
    j["smbus_alone"] = o.smbus_alone;
    j["other_function"] = o.other_function.empty() ? Json() : Json(o.other_function);
    return j;
}

Json block(const Verdict &v)
{
    const BlockEvidence &b = v.block;
    if (b.from == BlockEvidence::NONE)
        return nullptr;
    Json j = {{"from", b.from == BlockEvidence::FILE ? "file" : "read"}, {"failed", b.block.failed}};
    if (b.from == BlockEvidence::FILE)
        j["file"] = b.file;
    else
        j["adapter"] = b.adapter;
    if (b.from == BlockEvidence::LIVE && b.block.failed) {
        j["why"] = b.why;
        j["nothing_answers"] = b.silent;
    }
    j["bytes"] = b.block.bytes;
    j["doubt"] = b.block.doubt.empty() ? Json() : Json(b.block.doubt);
    return j;
}

} // namespace

std::string json(const Verdict &v)
{
    nlohmann::json j;
    j["format"] = JSON_FORMAT;
    j["fsbcheck"] = version();
    j["status"] = v.status;
    j["source"] = v.source;
    j["ignored_domains"] = v.other_domains;
    j["discovery"] = nlohmann::json::array();
    for (const auto &s : v.steps)
        j["discovery"].push_back(config_read(s.read, s.present));
    j["base"] = {{"value", hex(v.base, 4)},
                 {"register", config_read(v.base_register.read, v.base_register.present)},
                 {"refused", refusal_name(v.refusal) ? nlohmann::json(refusal_name(v.refusal)) : nlohmann::json()},
                 {"why", v.refused_for.empty() ? nlohmann::json() : nlohmann::json(v.refused_for)}};
    j["drives"] = v.drives;
    j["ports"] = nlohmann::json::array();
    for (const auto &p : v.ports) {
        nlohmann::json row = {{"kind", p.kind}, {"from", hex(p.lo, 4)}, {"to", hex(p.hi, 4)}};
        if (p.kind == "controller") {
            row["touched"] = nlohmann::json::array();
            for (unsigned t : p.touched)
                row["touched"].push_back(hex(t, 4));
        }
        j["ports"].push_back(row);
    }
    j["owners"] = owners(v);
    j["block"] = block(v);
    j["read_block_skipped"] = v.nothing_read;
    j["outcome"] = v.outcome.told ? answer(v.outcome.answer) : nlohmann::json();
    if (!v.commands.empty()) {
        j["commands"] = nlohmann::json::array();
        for (const auto &[command, when] : v.commands)
            j["commands"].push_back({{"command", command}, {"when", when}});
    }
    // Invalid UTF-8 in a name cannot reach here: every name is shown
    // escaped to ASCII first.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string json(const InputError &e)
{
    nlohmann::json j;
    j["format"] = JSON_FORMAT;
    j["fsbcheck"] = version();
    j["status"] = 2;
    j["error"] = {{"file", e.file.empty() ? nlohmann::json() : nlohmann::json(e.file)},
                  {"line", e.line ? nlohmann::json(e.line) : nlohmann::json()},
                  {"message", e.what},
                  {"text", "fsbcheck: " + e.text()}};
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace check
