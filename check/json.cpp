#include "check/json.h"

#include <nlohmann/json.hpp>

#include "check/options.h"

namespace check {

namespace {

using Json = nlohmann::json;

// A path as given where it is valid UTF-8 (JSON escapes its control
// characters itself), else as the text shows it.
Json path(const std::string &given, const std::string &shown)
{
    if (given.empty() || given == "-")
        return shown;
    for (size_t i = 0; i < given.size();) {
        const uint8_t c = uint8_t(given[i]);
        const size_t n = c < 0x80                          ? 1
                         : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2
                         : (c & 0xF0) == 0xE0              ? 3
                         : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4
                                                           : 0;
        if (!n || i + n > given.size())
            return shown;
        for (size_t k = 1; k < n; k++)
            if ((uint8_t(given[i + k]) & 0xC0) != 0x80)
                return shown;
        const unsigned second = n > 1 ? uint8_t(given[i + 1]) : 0;
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second >= 0x90))
            return shown; // overlong, a surrogate, or past U+10FFFF
        i += n;
    }
    return given;
}

Json or_null(const std::string &s)
{
    return s.empty() ? Json() : Json(s);
}

Json answer(const Answer &a)
{
    const bool set = a.mbclk.rfind("MBCLK=", 0) == 0;
    return {{"line", a.line}, {"exit_status", a.status}, {"mbclk", set ? Json(a.mbclk.substr(6)) : Json()}};
}

Json config_read(const Verdict::Step &s)
{
    const ConfigRead &r = s.read;
    return {{"device", bdf(r.dev, r.fn)}, {"register", hex(r.reg, 2)},       {"width", r.width},
            {"value", hex(r.value, r.width / 4)}, {"present", s.present}, {"answered", s.present ? Json(s.answered) : Json()}};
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
    case O::THIS_MACHINES: return "this-machines";
    case O::EMPTY_HERE: return "empty-here";
    case O::UNCLAIMED: return "unclaimed";
    case O::SMBUS: return "smbus";
    case O::OTHER: return "other";
    }
    return "";
}

Json owners(const Verdict &v)
{
    const Verdict::Owners &o = v.owners;
    Json j = {{"state", owners_state(o.state)},
              {"list", o.file.empty() ? Json() : path(o.given, o.file)},
              {"entries", nullptr},
              {"more_entries", nullptr},
              {"owners", nullptr},
              {"more_owners", nullptr},
              {"only_a_window", nullptr},
              {"smbus_alone", nullptr},
              {"other_function", nullptr},
              {"no_driver", nullptr}};
    if (!o.listed())
        return j;
    j["entries"] = Json::array();
    for (const auto &en : o.entries)
        j["entries"].push_back({{"depth", en.depth}, {"from", hex(en.lo, 4)}, {"to", hex(en.hi, 4)}, {"name", en.name}});
    j["more_entries"] = o.more_entries;
    j["owners"] = o.deepest;
    j["more_owners"] = o.more_deepest;
    j["only_a_window"] = o.window_only;
    j["smbus_alone"] = o.smbus_alone;
    j["other_function"] = or_null(o.other_function);
    j["no_driver"] = or_null(o.no_driver);
    return j;
}

Json shape_names(Shapes shapes)
{
    Json names = Json::array();
    for (size_t s = 0; s < size_t(Shape::COUNT); s++)
        if (shapes.has(Shape(s)))
            names.push_back(SHAPE_NAMES[s]);
    return names;
}

Json block(const Verdict &v)
{
    const BlockEvidence &b = v.block;
    if (b.from == BlockEvidence::NONE)
        return nullptr;
    const bool live = b.from == BlockEvidence::LIVE, file = b.from == BlockEvidence::FILE;
    return {{"from", live ? "read" : file ? "file" : "direct"},
            {"file", file ? path(b.given, b.file) : Json()},
            {"adapter", file ? Json() : Json(b.adapter)},
            {"format", or_null(b.block.format)},
            {"failed", b.block.failed},
            {"why", live && b.block.failed ? Json(b.why) : Json()},
            {"nothing_answers", live && b.block.failed ? Json(b.silent) : Json()},
            {"bytes", b.block.bytes},
            {"doubt", or_null(b.block.doubt)},
            {"notes", b.block.notes},
            {"shapes", file ? shape_names(b.block.shapes) : Json()},
            {"no_count", b.no_count || b.block.zero_count},
            {"inferred", or_null(b.inferred)},
            {"driver", or_null(b.driver)},
            {"account", b.from == BlockEvidence::DIRECT ? Json(v.outcome.account) : Json()},
            {"unbound", b.rebinding.driver.empty() ? Json()
                                                   : Json{{"driver", b.rebinding.driver},
                                                          {"ms", b.rebinding.ms},
                                                          {"bound_again", !b.rebinding.failed},
                                                          {"bind", b.rebinding.command}}},
            {"left_out", b.left_out},
            {"refused", b.refused ? Json(b.refusal.text()) : Json()},
            {"count_first", v.outcome.count_first},
            {"as_block", v.outcome.count_first ? answer(v.outcome.answer) : Json()},
            {"without_count", v.outcome.count_first ? answer(v.outcome.without_count) : Json()}};
}

std::string line_of(const Json &j)
{
    // Invalid UTF-8 cannot reach here: every name is shown escaped to
    // ASCII first, and a path as given only where it is valid.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

std::string json(const Verdict &v)
{
    Json j;
    j["format"] = JSON_FORMAT;
    j["fsbcheck"] = version();
    j["status"] = v.status;
    j["verdict"] = verdict_name(v.word);
    j["source"] = path(v.source_given, v.source);
    j["ignored_domains"] = Json::array();
    for (size_t i = 0; i < v.other_domains.size() && i < DOMAINS_NAMED_MAX; i++)
        j["ignored_domains"].push_back(v.other_domains[i]);
    j["more_ignored_domains"] =
        v.other_domains.size() > DOMAINS_NAMED_MAX ? v.other_domains.size() - DOMAINS_NAMED_MAX : 0;
    j["discovery"] = Json::array();
    for (const auto &s : v.steps)
        j["discovery"].push_back(config_read(s));
    j["base"] = {{"value", hex(v.base, 4)},
                 {"register", config_read(v.base_register)},
                 {"refused", refusal_name(v.refusal) ? Json(refusal_name(v.refusal)) : Json()},
                 {"why", or_null(v.refused_for)},
                 {"io_decoding", v.enables_read ? Json(v.io_decoding) : Json()},
                 {"host_enable", v.enables_read ? Json(v.host_enable) : Json()},
                 {"driver_bound", or_null(v.bound)},
                 {"io_decoding_by", !v.enables_read || !v.io_decoding       ? Json()
                                    : v.decoding_from == Verdict::DRIVER_LOGGED ? Json("driver")
                                    : v.decoding_from == Verdict::MAYBE_DRIVERS ? Json("unsure")
                                    : v.log_asked                               ? Json("firmware")
                                                                                : Json()},
                 {"with_decoding_off", v.decoding_from == Verdict::MAYBE_DRIVERS && v.drives
                                           ? answer(v.with_decoding_off) : Json()}};
    j["drives"] = v.drives;
    j["ports"] = Json::array();
    for (const auto &p : v.ports) {
        Json row = {{"kind", p.kind}, {"from", hex(p.lo, 4)}, {"to", hex(p.hi, 4)}, {"touched", nullptr},
                    {"asked", p.asked ? Json(ports(p.asked_lo, p.asked_hi)) : Json()},
                    {"owners", p.asked ? Json(p.owners) : Json()},
                    {"more_owners", p.asked ? Json(p.more_owners) : Json()},
                    {"foreign", p.asked ? Json(p.foreign) : Json()}};
        if (p.kind == "controller") {
            row["touched"] = Json::array();
            for (unsigned t : p.touched)
                row["touched"].push_back(hex(t, 4));
        }
        j["ports"].push_back(row);
    }
    j["owners"] = owners(v);
    j["block"] = block(v);
    j["read_block_skipped"] = v.nothing_read;
    j["outcome"] = v.outcome.told ? answer(v.outcome.answer) : Json();
    j["commands"] = nullptr;
    if (!v.commands.empty()) {
        j["commands"] = Json::array();
        for (const auto &[command, when] : v.commands)
            j["commands"].push_back({{"command", command}, {"when", when}});
    }
    j["evidence"] = Json::array();
    for (const auto &p : v.evidence)
        j["evidence"].push_back(
            {{"piece", p.name}, {"state", p.state}, {"found", p.found}, {"wanting", p.wanting}, {"get", or_null(p.get)},
             {"how", or_null(p.how)}});
    return line_of(j);
}

std::string json(const InputError &e)
{
    Json j;
    j["format"] = JSON_FORMAT;
    j["fsbcheck"] = version();
    j["status"] = 2;
    j["verdict"] = nullptr;
    j["error"] = {{"file", or_null(e.file)},
                  {"line", e.line ? Json(e.line) : Json()},
                  {"message", e.what},
                  {"text", "fsbcheck: " + e.text()}};
    return line_of(j);
}

} // namespace check
