// --json tells the same verdict as the text: each field, parsed back, is
// what the text report says.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/check/run.h"
#include "tests/check/whole.h"
#include "tests/host/board.h"
#include "tests/host/pattern.h"

#include <functional>
#include <map>
#include <sstream>

using namespace checkrun;

namespace {

// The tables of fields in docs/fsbcheck.md: each field's path
// ("owners.entries[].name") and its types ("string or null"), for a report
// and for a refusal.
std::map<std::string, std::string> readme_fields(bool refusal)
{
    // The opening phrase picks the table for a report or for a refusal, and the text read runs
    // from the first header after it to the next blank line. The phrases and the header have to
    // stand in the document word for word: where one is gone, find gives npos and substr throws
    // std::out_of_range.
    const std::string readme = board::source_file("docs/fsbcheck.md");
    const size_t at = readme.find(refusal ? "A refusal is an object of its own:" : "`--json` prints the same verdict");
    const size_t table = readme.find("| field | type |", at);
    std::map<std::string, std::string> out;
    std::istringstream in(readme.substr(table, readme.find("\n\n", table) - table));
    for (std::string row; std::getline(in, row);) {
        // The header holds no backticked path, so it does not match and is passed over. A row such
        // as "| `base.refused` | string or null | ..." is stored as base.refused with "string or
        // null". A path with a digit or a capital letter in it would not match, and its field
        // would then count as unlisted.
        const auto m = pattern::whole(row, R"(\| `([a-z_.\[\]]+)` \| ([a-z ]+) \| .*)");
        if (m)
            out[(*m)[1]] = (*m)[2];
    }
    return out;
}

// Integers and fractions are both "number" and an array is "list", since the result is looked up
// among the type words of the document's table. Whatever passes none of the tests is called an
// object.
const char *type_of(const nlohmann::json &v)
{
    return v.is_null() ? "null" : v.is_string() ? "string" : v.is_boolean() ? "boolean" : v.is_number() ? "number"
           : v.is_array()                                                                 ? "list"
                                                                                          : "object";
}

// Every field the README lists is in the object, of a type it names, and
// the object holds no field it does not list.
void hold_to_readme(const nlohmann::json &j, const std::map<std::string, std::string> &fields, const std::string &what)
{
    // Filled by the walk over the object and read by the pass over the table below, so the walk
    // has to finish first. The rows of a list share one path, so a field found in one row counts
    // as found for the whole list.
    std::map<std::string, bool> seen;
    std::function<void(const nlohmann::json &, const std::string &)> walk = [&](const nlohmann::json &o,
                                                                                  const std::string &prefix) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string path = prefix + it.key();
            const auto f = fields.find(path);
            if (f == fields.end()) {
                ADD_FAILURE() << what << ": the field " << path << " is not in docs/fsbcheck.md's table";
                // The field is reported once and not walked into, so what lies under it brings no
                // failures of its own.
                continue;
            }
            seen[path] = true;
            const std::string type = type_of(it.value());
            // The spaces around both sides make the type match as a whole word: "null" is found in
            // " string or null ", but a type that is only part of a longer word is not.
            EXPECT_NE((" " + f->second + " ").find(" " + type + " "), std::string::npos)
                << what << ": " << path << " is " << type << ", docs/fsbcheck.md says " << f->second;
            // These three objects are held to their type alone, and their keys are not looked up.
            // A table row for a key inside one of them would therefore never be marked as seen,
            // and would be reported below as missing whenever the object is not null.
            if (it.value().is_object() && path != "base.register" && path != "block.without_count" && path != "block.as_block")
                walk(it.value(), path + ".");
            // Rows that are objects are walked with "[]" after the list's path, so the name in a
            // row of owners.entries becomes "owners.entries[].name". Elements of other types are
            // not checked one by one.
            if (it.value().is_array())
                for (const auto &e : it.value())
                    if (e.is_object())
                        walk(e, path + "[].");
        }
    };
    walk(j, "");
    // A field under a null object, or in the rows of an empty list, is left
    // out with it.
    for (const auto &[path, type] : fields) {
        // For "owners.entries[].name" the parent is "owners.entries[]", which marks a field in a
        // list's rows. A field at the top has no dot, and its parent is empty.
        const size_t dot = path.rfind('.');
        const std::string parent = dot == std::string::npos ? "" : path.substr(0, dot);
        const bool under_rows = parent.size() > 2 && parent.substr(parent.size() - 2) == "[]";
        // Besides the fields already seen, this passes over those whose parent object or list was
        // not seen itself. That parent has its own turn in this loop, so a missing object is not
        // reported again for each field under it.
        if (seen.count(path) || (!parent.empty() && !seen.count(parent) && !under_rows) ||
            (under_rows && !seen.count(parent.substr(0, parent.size() - 2))))
            continue;
        if (under_rows && seen.count(parent.substr(0, parent.size() - 2))) {
            // Rows there are, or the list is empty or null.
            const nlohmann::json *list = &j;
            // Follows the dotted path key by key from the top of the object, "owners" and then
            // "entries". Each key is tested with contains first, because operator[] on a const
            // object requires the key to exist; a path that breaks off leaves a null pointer, and
            // the field is let go.
            std::istringstream in(parent.substr(0, parent.size() - 2));
            for (std::string key; list && std::getline(in, key, '.');)
                list = list->is_object() && list->contains(key) ? &(*list)[key] : nullptr;
            if (!list || !list->is_array() || list->empty())
                continue;
        }
        // A path ending in "[]" is never in seen, so this is for plain objects only. Where outcome
        // is null, outcome.line is rightly absent; where outcome is an object, the missing line is
        // a failure.
        if (!parent.empty() && seen.count(parent)) {
            const nlohmann::json *o = &j;
            std::istringstream in(parent);
            for (std::string key; o && std::getline(in, key, '.');)
                o = o->is_object() && o->contains(key) ? &(*o)[key] : nullptr;
            if (!o || o->is_null())
                continue;
        }
        ADD_FAILURE() << what << ": no field " << path << ", which docs/fsbcheck.md lists";
    }
}

// Drops the two characters of "0x" and keeps the digits as they are, leading zeros too. The value
// has to be a string: get throws on a null.
std::string plain(const nlohmann::json &hex) // "0x5000" as the report's rows show ports: "5000"
{
    return hex.get<std::string>().substr(2);
}

// Runs each whole case twice, as text and with --json, and looks for the JSON's values in the
// text. The JSON leads: a field is turned into the sentence the text should hold, and that
// sentence is searched for. A refusal is compared by its error alone, as it has no evidence, ports
// or outcome to go through.
TEST(FsbcheckJson, EachWholeReportSaysWhatItsTextSays)
{
    for (const WholeCase &c : whole_cases()) {
        Result text = from_fixtures(c.args);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Result r = from_fixtures(args);
        EXPECT_EQ(r.status, text.status) << c.name;
        EXPECT_EQ(r.err, "") << c.name << ": --json writes its refusal as JSON too";
        nlohmann::json j;
        // Output that is no JSON is reported under the case's name, and the loop goes on to the
        // next case instead of ending the test with the exception.
        try {
            j = nlohmann::json::parse(r.out);
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ": no JSON (" << e.what() << "):\n" << r.out;
            continue;
        }
        // value() gives 0 for a missing field, so an object without a format number fails the
        // comparison with 3.
        EXPECT_EQ(j.value("format", 0), 3) << c.name;
        EXPECT_EQ(j["fsbcheck"], board::version()) << c.name;
        EXPECT_EQ(j["status"], text.status) << c.name;
        // A line break inside a JSON string is written as an escape, so the one real newline is
        // the one that ends the object. A script can then read one report a line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.name << ": not one object a line";
        hold_to_readme(j, readme_fields(text.status == 2), c.name);
        if (text.status == 2) {
            EXPECT_EQ(j["error"]["text"].get<std::string>() + "\n", text.err) << c.name;
            // Builds "fsbcheck: FILE:LINE: MESSAGE" from the separate fields. dump() writes the
            // line as a bare number; a null would come out as the word null, so the refusals among
            // the whole cases are expected to name a file and a line in it.
            const std::string where = "fsbcheck: " + j["error"]["file"].get<std::string>() + ":" + j["error"]["line"].dump() + ": " +
                                      j["error"]["message"].get<std::string>();
            EXPECT_EQ(j["error"]["text"], where) << c.name;
            continue;
        }
        // Sentences are looked for in flat, after one_line on both sides. The unchanged t is kept
        // for the checks that depend on where a line begins and ends.
        const std::string t = text.out, flat = one_line(text.out);
        auto says = [&](const std::string &what, const std::string &field) {
            EXPECT_NE(flat.find(one_line(what)), std::string::npos)
                << c.name << ": the JSON's " << field << " says \"" << what << "\"; the text does not:\n" << t;
        };
        // The verdict is the one the text's last line says, and each piece
        // of evidence what the text tells of it.
        const std::string last = t.substr(t.rfind('\n', t.size() - 2) + 1);
        const std::string word = j["verdict"] == "cannot-tell" ? "cannot tell" : j["verdict"].get<std::string>();
        // rfind with position 0 can only match at the very start, so this asks whether the line
        // begins with the verdict.
        EXPECT_EQ(last.rfind("Verdict: " + word + ":", 0), 0u) << c.name << ": the JSON says " << j["verdict"]
                                                                << ", the text's last line " << last;
        // "(status 0)" is 10 characters and the newline after it makes 11, so the status has to be
        // the last thing on the line. The count holds for a status of one digit.
        EXPECT_EQ(last.find("(status " + std::to_string(text.status) + ")"), last.size() - 11) << c.name << ": " << last;
        for (const auto &p : j["evidence"]) {
            says((p["wanting"] ? "WANTING: " : "") + p["found"].get<std::string>(), "evidence " + p["piece"].get<std::string>());
            // A command to get the evidence is given exactly where the evidence is wanting,
            // neither more nor less.
            EXPECT_EQ(p["wanting"].get<bool>(), !p["get"].is_null()) << c.name << ": " << p;
            if (p["wanting"])
            {
                // Each command on a line of its own in the text, as it runs.
                const std::string get = p["get"].get<std::string>();
                // Cuts the commands at their newlines. For "a\nb" it takes "a" at 0 and "b" at 2,
                // then stops at 4, past the size of 3. The bound is <= so that an empty string is
                // still checked once, as an empty command, and fails unless the text has such a
                // line.
                for (size_t at = 0; at <= get.size();) {
                    const size_t nl = std::min(get.find('\n', at), get.size());
                    const std::string command = get.substr(at, nl - at);
                    EXPECT_NE(t.find("\n      " + command + "\n"), std::string::npos)
                        << c.name << ": the JSON's evidence's command \"" << command
                        << "\" is not a line of its own in the text:\n" << t;
                    at = nl + 1;
                }
                if (!p["how"].is_null())
                    says("get it, " + p["how"].get<std::string>() + ":", "evidence's how");
            }
        }
        // Holds in both directions: a piece wanting anywhere in the text makes the verdict
        // cannot-tell, and without one it is safe or unsafe.
        EXPECT_EQ(j["verdict"] == "cannot-tell", flat.find("WANTING:") != std::string::npos) << c.name;
        says("(" + j["source"].get<std::string>() + "):", "source");
        says("Base: " + j["base"]["value"].get<std::string>(), "base");
        const nlohmann::json &steps = j["discovery"];
        // An empty list would let the loop below pass without checking a step. The ASSERT returns
        // from the test, so the cases after this one are not run.
        ASSERT_FALSE(steps.empty()) << c.name;
        for (size_t i = 0; i < steps.size(); i++) {
            const nlohmann::json &s = steps[i];
            const std::string value = s["value"];
            std::string read = "register " + s["register"].get<std::string>() + " of " + s["device"].get<std::string>() +
                               " reads " + value;
            // Presence is asked first, so "did not answer" is said only of a function that is
            // listed. Register 0x00 holds both IDs in one 32-bit value: "0x15631234" gives device
            // 1563 from the four digits after "0x" and vendor 1234 from the rest.
            if (!s["present"])
                read += ": no such function on the board";
            else if (!s["answered"])
                read += ": listed, but it did not answer";
            else if (s["register"] == "0x00")
                read += ": device ID 0x" + value.substr(2, 4) + ", vendor 0x" + value.substr(6);
            says(read, "step " + std::to_string(i));
        }
        if (j["drives"])
            says("the probe would drive the SMBus host controller's registers at " + plain(j["base"]["value"]), "drives");
        else
            says(". The probe would not use it: " + j["base"]["why"].get<std::string>() + ".", "refusal");
        for (const auto &p : j["ports"]) {
            // A single port is written once, as "00EB", and a range with both ends, as
            // "5000-5007".
            std::string row = p["from"] == p["to"] ? plain(p["from"]) : plain(p["from"]) + "-" + plain(p["to"]);
            says(row, "ports");
        }
        const std::string owners = j["owners"]["state"];
        EXPECT_EQ(owners == "smbus", t.find("the kernel lists these ports as an SMBus controller's") != std::string::npos)
            << c.name << ": owners " << owners;
        // A foreign owner of any range is a WARNING, and makes it unsafe.
        bool foreign = false;
        // A range with a null asked was not looked up in a port list, so it has no owners to
        // compare and cannot add a warning. The controller's ports have warnings worded in another
        // way, so for them only the opening words are looked for.
        for (const auto &p : j["ports"]) {
            if (p["asked"].is_null())
                continue;
            foreign |= !p["foreign"].empty();
            for (const auto &f : p["foreign"])
                says("WARNING: the kernel " + std::string(p["kind"] == "controller" ? "" : "gives " + p["asked"].get<std::string>()),
                     "foreign owner " + f.get<std::string>());
            // Only the first owner is looked for, since the text joins further ones with words of
            // its own; an empty list has to read "no one".
            if (p["kind"] != "controller")
                says(p["asked"].get<std::string>() + " to " +
                         (p["owners"].empty() ? std::string("no one") : p["owners"][0].get<std::string>()),
                     "owners of " + p["asked"].get<std::string>());
        }
        EXPECT_EQ(foreign, t.find("WARNING:") != std::string::npos) << c.name << ": owners " << owners;
        // A foreign owner is what makes these verdicts unsafe, so the word, the warning in the
        // text and the foreign lists have to agree for each case.
        EXPECT_EQ(foreign, j["verdict"] == "unsafe") << c.name;
        EXPECT_EQ(owners == "not-driven", !j["drives"].get<bool>()) << c.name;
        // The entries of the port list are read only in these two states.
        if (owners == "smbus" || owners == "other")
            for (const auto &e : j["owners"]["entries"])
                says(plain(e["from"]) + "-" + plain(e["to"]) + " : " + e["name"].get<std::string>(), "owners");
        if (j["drives"] && !j["block"].is_null() && !j["block"]["failed"])
            says("holds " + std::to_string(j["block"]["bytes"].size()) + " bytes", "block");
        // A null outcome has to be explained in the text. The commands may be null as well, and
        // the loop over a null runs no times, so a report without commands passes.
        if (j["outcome"].is_null()) {
            says("Without the clock generator's block it cannot be told.", "outcome");
            for (const auto &cmd : j["commands"]) {
                // Where it serves, then the command on a line of its own.
                says(cmd["when"].get<std::string>() + ":", "commands' when");
                EXPECT_NE(t.find("\n      " + cmd["command"].get<std::string>() + "\n"), std::string::npos)
                    << c.name << ": the JSON's command " << cmd["command"] << " is not a line of its own:\n" << t;
            }
        } else {
            const nlohmann::json &o = j["outcome"];
            // The JSON gives the value alone while the text writes it as MBCLK=..., so the prefix
            // is put back. The sentence around it depends on drives: a board the probe refuses
            // gets the same answer whatever the clock generator holds.
            const std::string mbclk = "MBCLK=" + o["mbclk"].get<std::string>();
            says(j["drives"] ? "FSBPROBE would print \"" + o["line"].get<std::string>() + "\", end with exit status " +
                                   o["exit_status"].dump() + " and set " + mbclk
                             : "\"" + o["line"].get<std::string>() + "\", exit status " + o["exit_status"].dump() + ", " +
                                   mbclk + ", whatever the clock generator holds",
                 "outcome");
        }
    }
}

} // namespace

namespace {

// A file's name is as given where it is valid UTF-8, and escaped where it
// is not; the owners' list is cut as the text's is.
TEST(FsbcheckJson, NamesAsGivenAndListsCutAsTheText)
{
    // The same dump under two names: bytes C3 B6 are one valid UTF-8 letter, while F6 before a
    // plain "r" is not valid UTF-8 and cannot stand in a JSON string as it is. The escapes end
    // where they should because "r" is no hex digit.
    const std::string utf8 = saved(fixture("direct.txt"), "b\xC3\xB6rd.txt"), latin1 = saved(fixture("direct.txt"), "b\xF6rd.txt");
    // Eight owners side by side, each with a driver nested in it: 18
    // entries over the ports.
    std::string owners = "0d00-ffff : PCI Bus 0000:00\n  5000-5007 : 0000:00:03.0\n";
    // Each turn claims one port, 5000 to 5007, for an owner with its driver indented below it on
    // the same port. With the bus and the device above them that is 2 + 16 entries; the
    // indentation is what nests them, so the order of the lines matters.
    for (int i = 0; i < 8; i++) {
        char two[96];
        snprintf(two, sizeof two, "    %04x-%04x : owner%d\n      %04x-%04x : driver%d\n", 0x5000 + i, 0x5000 + i, i,
                 0x5000 + i, 0x5000 + i, i);
        owners += two;
    }
    const std::string ports = saved(owners, "owners");
    // An empty second value marks the name that has to come out escaped. The backslash looked for
    // is a character of the value itself, not JSON's own escaping, which parse has already undone.
    for (const auto &[file, shown] : {std::pair<std::string, std::string>{utf8, utf8}, {latin1, ""}}) {
        Result r = fsbcheck({"--lspci", file, "--ioports", ports, "--json"});
        const nlohmann::json j = nlohmann::json::parse(r.out);
        if (!shown.empty()) {
            EXPECT_EQ(j["source"], shown);
        } else {
            EXPECT_NE(j["source"].get<std::string>().find("b\\xF6rd.txt"), std::string::npos) << j["source"];
        }
        // Of the eight drivers, driver0 to driver3 are given and 4 are counted; of the 18 entries,
        // 12 are given and 6 counted. The text has to stop at the same driver3 and count the same
        // 4.
        EXPECT_EQ(j["owners"]["owners"].size(), 4u) << "the owners' list runs on: " << j["owners"]["owners"].size();
        EXPECT_EQ(j["owners"]["more_owners"], 4);
        EXPECT_EQ(j["owners"]["entries"].size(), 12u);
        EXPECT_EQ(j["owners"]["more_entries"], 6);
        Result text = fsbcheck({"--lspci", file, "--ioports", ports});
        EXPECT_NE(one_line(text.out).find("and to driver3 and to 4 more."), std::string::npos) << text.out;
    }
}

// The fields that only some reports fill, each held to docs/fsbcheck.md's
// word: set where it applies, null where it does not, and the lists at
// their bounds as the text cuts them.
TEST(FsbcheckJson, EachFieldIsNullExactlyWhereItDoesNotApply)
{
    // A dump of domain 0000 and `others` more domains, each a host bridge.
    auto domains = [](int others) {
        // Each added function is a 64-byte header. Its bytes are stored low byte first, so "34 12
        // 00 06" is vendor 1234 and device 0600, and the 06 at offset 0B is the class of a bridge.
        // The blank line after it ends the record.
        std::string t = fixture("direct.txt");
        for (int d = 1; d <= others; d++) {
            char head[64];
            snprintf(head, sizeof head, "%04x:00:00.0 Host bridge: Device 1234:0600\n", d);
            t += head + std::string("00: 34 12 00 06 00 00 00 00 00 00 00 06 00 00 00 00\n") +
                 "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                 "00\n30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n\n";
        }
        return saved(t, "domains" + std::to_string(others));
    };
    // The two sides of the bound. With 8 other domains all are named, the remainder is the number
    // 0 and not null, and the text says nothing of more; with 9 the list stays at 8 and the
    // remainder is 1.
    for (int others : {8, 9}) {
        Result r = fsbcheck({"--lspci", domains(others), "--json"});
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["ignored_domains"].size(), 8u) << others << " other domains";
        for (const auto &d : j["ignored_domains"])
            EXPECT_TRUE(pattern::whole(d.get<std::string>(), "[0-9a-f]{4}")) << "a domain named as " << d;
        EXPECT_EQ(j["more_ignored_domains"], others - 8) << others << " other domains";
        Result text = fsbcheck({"--lspci", domains(others)});
        EXPECT_EQ(text.out.find("more PCI domains") != std::string::npos, others > 8)
            << others << " other domains:\n" << text.out.substr(0, 900);
    }
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, nlohmann::json>> fields; // a JSON pointer and its value
    };
    // A block file that holds only i2cdump's error message, with no bytes. The first case expects
    // no_count to be true for it and the outcome to stay untold.
    const std::string RETURN_0 = saved("Error: Block read failed, return code 0\n", "return0");
    const std::vector<Case> cases = {
        {"i2cdump's return code 0", {"--lspci", "direct.txt", "--block", RETURN_0, "--ioports", "ioports-smbus.txt"},
         {{"/block/no_count", true}, {"/block/account", nullptr}, {"/block/unbound", nullptr}, {"/outcome", nullptr}}},
        {"a whole block from a file", {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-smbus.txt"},
         {{"/block/no_count", false}, {"/block/account", nullptr}, {"/block/why", nullptr},
          {"/block/nothing_answers", nullptr}, {"/base/io_decoding", true}, {"/base/io_decoding_by", nullptr},
          {"/base/with_decoding_off", nullptr}, {"/commands", nullptr}}},
        {"the second layout", {"--lspci", "selector-0.txt"},
         {{"/base/io_decoding", nullptr}, {"/base/host_enable", nullptr}, {"/base/io_decoding_by", nullptr},
          {"/block", nullptr}, {"/outcome", nullptr}}},
        {"the base's device absent, device 3 there", {"--lspci", "absent-base-device.txt"},
         {{"/base/register/device", "00:08.0"}, {"/base/register/present", false}, {"/discovery/0/present", true},
          {"/base/refused", "all-ones"}}},
        {"a base refused", {"--lspci", "base-zero.txt"},
         {{"/drives", false}, {"/base/refused", "zero"}, {"/owners/state", "not-driven"}, {"/commands", nullptr}}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Result r = fsbcheck(args);
        const nlohmann::json j = nlohmann::json::parse(r.out);
        // The pointer reaches nested values and list elements alike: /discovery/0/present is the
        // first step's present. A nullptr in the table stands for JSON null, so it does not match
        // false, 0 or an empty string.
        for (const auto &[pointer, want] : c.fields)
            EXPECT_EQ(j[nlohmann::json::json_pointer(pointer)], want) << c.what << ": " << pointer;
    }
    // A refusal without a line: null, not 0.
    Result r = fsbcheck({"--lspci", "missing.txt", "--json"});
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["error"]["line"].is_null()) << j;
}

// The names a script branches on are the ones docs/fsbcheck.md gives: each
// base refusal of the fixtures and each owners' state of the port lists,
// by its name in the table.
TEST(FsbcheckJson, TheNamesScriptsBranchOnAreTheDocumentsOwn)
{
    const std::string doc = board::source_file("docs/fsbcheck.md");
    // Returns the whole table row of a field, from its first column to the end of the line, or an
    // empty string where the document has no such row.
    auto row = [&](const std::string &field) {
        const size_t at = doc.find("| `" + field + "` |");
        return at == std::string::npos ? std::string() : doc.substr(at, doc.find('\n', at) - at);
    };
    const std::string refused = row("base.refused"), states = row("owners.state");
    // Without its row a field would fail every search below with a message about the names, so the
    // missing row is reported here and the test ends.
    ASSERT_FALSE(refused.empty() || states.empty()) << "docs/fsbcheck.md has no row for base.refused or owners.state";
    for (const auto &[fixture_name, name] : std::vector<std::pair<std::string, std::string>>{
             {"base-zero.txt", "zero"}, {"base-top.txt", "past-ffff"}, {"base-pci.txt", "over-pci-ports"},
             {"base-delay.txt", "over-delay-port"}, {"nothing.txt", "all-ones"}}) {
        const nlohmann::json j = nlohmann::json::parse(fsbcheck({"--lspci", fixture_name, "--json"}).out);
        EXPECT_EQ(j["base"]["refused"], name) << fixture_name;
        // The backticks are part of what is looked for, so a name counts only as a whole code
        // word: "other" inside a longer name or a sentence would not do. The check before this one
        // holds the program to the expected name, this one the document.
        EXPECT_NE(refused.find("`" + j["base"]["refused"].get<std::string>() + "`"), std::string::npos)
            << fixture_name << ": base.refused is " << j["base"]["refused"] << ", which docs/fsbcheck.md does not name";
    }
    for (const auto &[ports, name] : std::vector<std::pair<std::string, std::string>>{
             {"ioports-hidden.txt", "no-addresses"}, {"ioports-smbus.txt", "smbus"}, {"ioports-other.txt", "other"},
             {"ioports-nobody.txt", "unclaimed"}}) {
        const nlohmann::json j =
            nlohmann::json::parse(fsbcheck({"--lspci", "direct.txt", "--ioports", ports, "--json"}).out);
        EXPECT_EQ(j["owners"]["state"], name) << ports;
        EXPECT_NE(states.find("`" + j["owners"]["state"].get<std::string>() + "`"), std::string::npos)
            << ports << ": owners.state is " << j["owners"]["state"] << ", which docs/fsbcheck.md does not name";
    }
    // The format number the table gives is the one every object carries.
    const std::string format = row("format");
    const nlohmann::json j = nlohmann::json::parse(fsbcheck({"--lspci", "direct.txt", "--json"}).out);
    // The semicolon closes the number, so a format of 3 is not found in a row that says 30.
    EXPECT_NE(format.find("| number | " + j["format"].dump() + ";"), std::string::npos)
        << "docs/fsbcheck.md says " << format << "; the JSON's format is " << j["format"];
}

} // namespace

namespace {

// --json that is another option's value asks for no JSON: the refusal of
// the line is the text one, as the line read.
TEST(FsbcheckJson, AValueThatReadsJsonAsksForNone)
{
    // --bus takes the next word as its value whatever it reads, so no --json option is left on
    // this line and the refusal goes to stderr as text.
    Result r = fsbcheck({"--bus", "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "a JSON refusal for a line that asked for none";
    EXPECT_EQ(r.err, "fsbcheck: --bus: expected the adapter's number N of i2c-N after it\n");
    // Here the first --json is an option of its own and the second is again the value of --bus.
    // The line is refused as before, but the refusal is JSON on stdout.
    Result j = fsbcheck({"--json", "--bus", "--json"});
    EXPECT_EQ(nlohmann::json::parse(j.out)["status"], 2) << j.out << j.err;
}

} // namespace

namespace {

// Each field of the JSON is the Verdict's own value, whether or not the
// text says it: the Verdict of the same run, held field by field.
TEST(FsbcheckJson, EachFieldIsTheVerdictsOwnValue)
{
    using nlohmann::json;
    // Upper-case digits, padded with zeros to the width given: hex(0x5000, 4) is "0x5000" and
    // hex(0, 2) is "0x00". A wider value is written in full, and the longest 32-bit one fits the
    // buffer.
    auto hex = [](unsigned v, int digits) {
        char b[16];
        snprintf(b, sizeof b, "0x%0*X", digits, v);
        return std::string(b);
    };
    for (const WholeCase &c : whole_cases()) {
        if (c.status == 2)
            continue;
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const json j = json::parse(from_fixtures(args).out);
        // The Verdict of the same command line, from the fixtures' folder.
        std::vector<std::string> words = {"fsbcheck"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The Verdict has to rest on the same port list as the JSON's run, or the owners would
        // differ. A case that names no list is given ioports-smbus.txt.
        if (std::find(words.begin(), words.end(), "--ioports") == words.end())
            words.insert(words.end(), {"--ioports", "ioports-smbus.txt"});
        // The pointers lead into the strings of words, so words must not grow or shrink from here
        // until the options are parsed. It is complete before the first pointer is taken.
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        // The cases name their files without a folder, so the working folder is FIXTURES while the
        // options are parsed and the files read. It is put back before the checks, because a
        // failing ASSERT returns from the test at once and would leave the tests after it in the
        // wrong folder.
        const std::filesystem::path was = std::filesystem::current_path();
        std::filesystem::current_path(FIXTURES);
        std::istringstream in;
        const check::Verdict v = check::verdict_of(check::parse_options(int(argv.size()), argv.data()), nowhere(), in);
        std::filesystem::current_path(was);
        const std::string n = c.name;

        EXPECT_EQ(j["status"], v.status) << n;
        EXPECT_EQ(j["verdict"], check::verdict_name(v.word)) << n;
        EXPECT_EQ(j["drives"], v.drives) << n;
        EXPECT_EQ(j["read_block_skipped"], v.nothing_read) << n;
        // The sizes are compared with ASSERT before the loop, since the loop counts by the
        // Verdict's steps and an index past the end of a const JSON list is undefined behaviour.
        // The ports, the entries and the evidence are handled the same way.
        ASSERT_EQ(j["discovery"].size(), v.steps.size()) << n;
        for (size_t i = 0; i < v.steps.size(); i++) {
            const auto &r = v.steps[i].read;
            const json &s = j["discovery"][i];
            EXPECT_EQ(s["width"], r.width) << n << " step " << i;
            EXPECT_EQ(s["register"], hex(r.reg, 2)) << n << " step " << i;
            // Four bits make one digit, so a 32-bit read is written with 8 digits and an 8-bit one
            // with 2.
            EXPECT_EQ(s["value"], hex(r.value, r.width / 4)) << n << " step " << i;
            EXPECT_EQ(s["present"], v.steps[i].present) << n << " step " << i;
        }
        EXPECT_EQ(j["base"]["value"], hex(v.base, 4)) << n;
        EXPECT_EQ(j["base"]["register"]["present"], v.base_register.present) << n;
        // refusal_name gives a null pointer where the base was not refused, and exactly then the
        // JSON has null.
        EXPECT_EQ(j["base"]["refused"].is_null(), check::refusal_name(v.refusal) == nullptr) << n;
        ASSERT_EQ(j["ports"].size(), v.ports.size()) << n;
        for (size_t i = 0; i < v.ports.size(); i++) {
            EXPECT_EQ(j["ports"][i]["kind"], v.ports[i].kind) << n;
            EXPECT_EQ(j["ports"][i]["from"], hex(v.ports[i].lo, 4)) << n;
            EXPECT_EQ(j["ports"][i]["to"], hex(v.ports[i].hi, 4)) << n;
            // touched is given for the controller's ports alone and is null for every other kind.
            EXPECT_EQ(j["ports"][i]["touched"].is_null(), v.ports[i].kind != "controller") << n;
        }
        const json &o = j["owners"];
        // Entries that are null mean no list was told of, and then the other owners' fields are
        // not compared.
        const bool listed = !o["entries"].is_null();
        if (listed) {
            ASSERT_EQ(o["entries"].size(), v.owners.entries.size()) << n;
            for (size_t i = 0; i < v.owners.entries.size(); i++) {
                EXPECT_EQ(o["entries"][i]["depth"], v.owners.entries[i].depth) << n;
                EXPECT_EQ(o["entries"][i]["name"], v.owners.entries[i].name) << n;
            }
            EXPECT_EQ(o["more_entries"], v.owners.more_entries) << n;
            EXPECT_EQ(o["owners"], v.owners.deepest) << n;
            EXPECT_EQ(o["more_owners"], v.owners.more_deepest) << n;
            EXPECT_EQ(o["only_a_window"], v.owners.window_only) << n;
            EXPECT_EQ(o["smbus_alone"], v.owners.smbus_alone) << n;
            EXPECT_EQ(o["other_function"].is_null(), v.owners.other_function.empty()) << n;
            // An empty string in the Verdict is null in the JSON, so the null is turned back into
            // "" before the two are compared.
            EXPECT_EQ(o["no_driver"].is_null() ? "" : o["no_driver"].get<std::string>(), v.owners.no_driver) << n;
        }
        const json &b = j["block"];
        EXPECT_EQ(b.is_null(), v.block.from == check::BlockEvidence::NONE) << n;
        if (!b.is_null()) {
            EXPECT_EQ(b["from"], v.block.from == check::BlockEvidence::FILE ? "file" : "read") << n;
            EXPECT_EQ(b["bytes"], v.block.block.bytes) << n;
            EXPECT_EQ(b["failed"], v.block.block.failed) << n;
            EXPECT_EQ(b["format"], v.block.block.format) << n;
            // Set in the JSON's block, but the Verdict keeps it with the outcome and not with the
            // block.
            EXPECT_EQ(b["count_first"], v.outcome.count_first) << n;
            EXPECT_EQ(b["doubt"].is_null(), v.block.block.doubt.empty()) << n;
        }
        EXPECT_EQ(j["outcome"].is_null(), !v.outcome.told) << n;
        if (v.outcome.told) {
            EXPECT_EQ(j["outcome"]["line"], v.outcome.answer.line) << n;
            EXPECT_EQ(j["outcome"]["exit_status"], v.outcome.answer.status) << n;
            EXPECT_EQ("MBCLK=" + j["outcome"]["mbclk"].get<std::string>(), v.outcome.answer.mbclk) << n;
        }
        // No commands is null in the JSON and never an empty list. The loop below then has nothing
        // to run over, so it does not index into the null.
        EXPECT_EQ(j["commands"].is_null(), v.commands.empty()) << n;
        for (size_t i = 0; i < v.commands.size(); i++)
            EXPECT_EQ(j["commands"][i]["command"], v.commands[i].first) << n;
        ASSERT_EQ(j["evidence"].size(), v.evidence.size()) << n;
        for (size_t i = 0; i < v.evidence.size(); i++) {
            EXPECT_EQ(j["evidence"][i]["piece"], v.evidence[i].name) << n;
            EXPECT_EQ(j["evidence"][i]["state"], v.evidence[i].state) << n;
            EXPECT_EQ(j["evidence"][i]["wanting"], v.evidence[i].wanting) << n;
        }
    }
}

} // namespace

namespace {

// A live read, through the 0x1563 controller's driver, told as JSON: from
// the adapter, the count missing, what was inferred, the driver's module.
TEST(FsbcheckJson, ALiveReadThroughTheDriverThatReportsNoCount)
{
    namespace fs = std::filesystem;
    // The process number keeps tests that run side by side out of each other's folders, and
    // remove_all clears what an earlier process of the same number may have left.
    const fs::path root = fs::temp_directory_path() / ("fsbcheck-json-live-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const fs::path &p, const std::string &bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    // The 256 bytes of the device's PCI configuration space, low byte first: vendor 1234 at 0,
    // device 1563 at 2, and class 0C05, an SMBus controller, at 0A. The two bytes at 80 read as
    // 5003.
    std::string config(256, '\0');
    config[0] = 0x34, config[1] = 0x12, config[2] = 0x63, config[3] = 0x15, config[0x0A] = 0x05, config[0x0B] = 0x0C;
    config[0x80] = 0x03, config[0x81] = 0x50;
    const fs::path dev3 = root / "sys/bus/pci/devices/0000:00:03.0";
    write(dev3 / "config", config);
    fs::create_directories(dev3 / "i2c-0");
    // The adapter's device number, major 89 and minor 0, has to match the Node returned below,
    // which presents the node as a character device of the same number.
    write(root / "sys/class/i2c-dev/i2c-0/dev", "89:0\n");
    write(root / "sys/bus/i2c/devices/i2c-0/name", "SMBus adapter\n");
    fs::create_directories(root / "sys/bus/pci/drivers/xyz_smbus");
    fs::create_directories(root / "sys/module/i2c_xyz");
    // The driver's folder is xyz_smbus and its module i2c_xyz. Two links lead there, from the
    // device to its driver and from the driver to its module, and the checks below expect the
    // module's name, so they fail if the driver's own name is reported.
    fs::create_symlink(root / "sys/module/i2c_xyz", root / "sys/bus/pci/drivers/xyz_smbus/module");
    fs::create_symlink(root / "sys/bus/pci/drivers/xyz_smbus", dev3 / "driver");
    write(root / "proc/ioports", "0d00-ffff : PCI Bus 0000:00\n  5000-500f : xyz_smbus\n");
    check::System s = nowhere();
    s.root = root.string();
    // No real device is opened: the descriptor is only a number, and the ioctl below ignores it.
    s.open = [](const std::string &) { return 3; };
    s.node = [](const std::string &) { return check::System::Node{0, true, 89, 0}; };
    // Answers the two requests that carry data and returns success for any other. I2C_FUNCS offers
    // the block read and nothing else.
    s.ioctl = [](int, unsigned long request, void *arg) {
        if (request == I2C_FUNCS)
            *static_cast<unsigned long *>(arg) = I2C_FUNC_SMBUS_READ_BLOCK_DATA;
        if (request == I2C_SMBUS) {
            auto *d = static_cast<i2c_smbus_ioctl_data *>(arg)->data;
            const uint8_t block[] = {0x65, 0xD3, 0xFF, 0xFF, 0x00, 0x0F, 0x01, 0x0F};
            // block[0] is where a driver puts the length, and the data starts at block[1]. The
            // length is left 0 while eight bytes are filled in, so the count has to be inferred:
            // byte 7, counted from 0, is 0x0F, which is the reason looked for in block.inferred.
            d->block[0] = 0; // the driver sets no count
            std::copy(block, block + sizeof block, d->block + 1);
        }
        return 0;
    };
    Result r = run_args({"--read-block", "--json"}, "", s);
    // Removed as soon as the run is over, before anything is parsed or checked, so a failure below
    // leaves no folder behind.
    fs::remove_all(root);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], 0) << r.out;
    EXPECT_EQ(j["verdict"], "safe");
    EXPECT_EQ(j["block"]["from"], "read");
    EXPECT_EQ(j["block"]["adapter"], "i2c-0 (SMBus adapter)");
    EXPECT_EQ(j["block"]["no_count"], true);
    EXPECT_EQ(j["block"]["driver"], "i2c_xyz");
    EXPECT_NE(j["block"]["inferred"].get<std::string>().find("byte 7 is not zero"), std::string::npos) << j["block"];
    EXPECT_EQ(j["block"]["bytes"].size(), 8u);
    EXPECT_EQ(j["base"]["io_decoding"], true);
    EXPECT_EQ(j["base"]["host_enable"], true);
    EXPECT_EQ(j["base"]["driver_bound"], "i2c_xyz");
    EXPECT_EQ(j["outcome"]["line"], "CPU FSB = 133MHz");
    hold_to_readme(j, readme_fields(false), "a live read");
}

} // namespace

namespace {

// Every port the probe touches is asked about: the PCI configuration
// ports may be the configuration mechanism's alone, the delay port
// nobody's, the controller's eight an SMBus driver's alone. Each row is
// held in the text, the status, the verdict's word and the JSON's fields.
TEST(FsbcheckJson, EveryPortTheProbeTouchesIsAskedAbout)
{
    // Pieces of a port list that the cases join. LOW ends inside its bus's range, so an indented
    // line placed right after it is nested in that bus, and a case adds its watchdog or board
    // there. None of the three pieces has a driver at 00EB.
    const std::string CONTROLLER = "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n    5000-501f : smbus_host\n";
    const std::string LOW = "0000-0cf7 : PCI Bus 0000:00\n  0080-008f : dma page reg\n";
    const std::string CONF1 = "0cf8-0cff : PCI conf1\n";
    struct Case {
        const char *what;
        std::string dump, list;
        int status;
        const char *word;
        std::string kind;                 // the ports[] row the fault is in ("" for none)
        std::vector<std::string> foreign; // its foreign owners
        std::string says;                 // in the text
    };
    // Status 0 is safe on a driven board, 1 is unsafe, and 3 is safe on a board the probe does not
    // drive. A foreign owner decides before the base does: base-zero.txt gives 1 with acme-cfg on
    // the PCI ports and 3 without it. An SMBus driver is foreign too where it holds only part of
    // the eight, as smbus_host does with 5000-5003.
    const std::vector<Case> cases = {
        {"each range as it should be", "direct.txt", LOW + CONF1 + CONTROLLER, 0, "safe", "", {},
         "The list gives 0CF8-0CFF to PCI conf1 and 00EB to no one, as it should."},
        {"a watchdog over the delay port", "direct.txt", LOW + "  00e8-00ef : wdt\n" + CONF1 + CONTROLLER, 1, "unsafe",
         "delay", {"wdt"},
         "WARNING: the kernel gives 00EB, the delay port the probe writes on every run, to wdt, where nothing should "
         "hold it."},
        {"a driver nested over the delay port", "direct.txt",
         LOW + "  00e0-00ef : board\n    00eb-00eb : beeper\n" + CONF1 + CONTROLLER, 1, "unsafe", "delay",
         {"board", "beeper"}, "00EB to board and beeper."},
        {"the delay port under a bus's window alone", "direct.txt", "0000-0cf7 : PCI Bus 0000:00\n" + CONF1 + CONTROLLER,
         0, "safe", "", {}, "00EB to no one, as it should"},
        {"a driver in place of PCI conf1", "direct.txt", LOW + "0cf8-0cff : acme-cfg\n" + CONTROLLER, 1, "unsafe",
         "pci-address", {"acme-cfg"},
         "WARNING: the kernel gives 0CF8-0CFF, the PCI configuration ports the probe uses on every run, to acme-cfg, "
         "where only the PCI configuration mechanism (PCI conf1) should."},
        {"a driver nested in PCI conf1", "direct.txt", LOW + CONF1 + "  0cf9-0cf9 : reset\n" + CONTROLLER, 1, "unsafe",
         "pci-address", {"reset"}, "gives 0CF8-0CFF to PCI conf1 and reset"},
        {"PCI conf1 unlisted: nobody else holds the ports", "direct.txt", LOW + CONTROLLER, 0, "safe", "", {},
         "0CF8-0CFF to no one"},
        {"a board the probe does not drive: its PCI ports asked all the same", "base-zero.txt",
         LOW + "0cf8-0cff : acme-cfg\n" + CONTROLLER, 1, "unsafe", "pci-address", {"acme-cfg"}, "WARNING"},
        {"a board the probe does not drive, each range as it should be", "base-zero.txt", LOW + CONF1 + CONTROLLER, 3,
         "safe", "", {}, "The list gives 0CF8-0CFF to PCI conf1, as it should."},
        {"the eight given to a parallel port beside the controller", "direct.txt",
         LOW + CONF1 + "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n    5000-5003 : smbus_host\n"
                       "    5004-5007 : parport0\n",
         1, "unsafe", "controller", {"smbus_host", "parport0"}, "WARNING: the kernel does not list 5000-5007"},
        {"the eight half claimed by an SMBus driver, the rest by none", "direct.txt",
         LOW + CONF1 + "0d00-ffff : PCI Bus 0000:00\n  5000-501f : 0000:00:03.0\n    5000-5003 : smbus_host\n", 1,
         "unsafe", "controller", {"smbus_host"},
         "WARNING: the kernel does not list 5000-5007 as an SMBus controller's: it gives only part of them to "
         "smbus_host, and 5004-5007 to no driver."},
    };
    for (const Case &c : cases) {
        const std::string list = saved(c.list, "ports");
        Result text = fsbcheck({"--lspci", c.dump, "--ioports", list});
        Result r = fsbcheck({"--lspci", c.dump, "--ioports", list, "--json"});
        EXPECT_EQ(text.status, c.status) << c.what << "\n" << text.out << text.err;
        EXPECT_NE(one_line(text.out).find(one_line(c.says)), std::string::npos) << c.what << ": no \"" << c.says
                                                                                  << "\" in\n" << text.out;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["status"], c.status) << c.what;
        EXPECT_EQ(j["verdict"], c.word) << c.what;
        // The same command line is run once more with --json and compared with the text already at
        // hand; an empty string means that they agree.
        EXPECT_EQ(json_disagrees({"--lspci", c.dump, "--ioports", list}, text), "") << c.what;
        for (const auto &p : j["ports"]) {
            // Each run names a port list, so each range must have been asked about, on the board
            // that is not driven as well.
            ASSERT_FALSE(p["asked"].is_null()) << c.what << ": " << p;
            // The list is asked about 0CF8-0CFF as one range, so a fault there shows in the
            // address row and the data row alike: reset at 0CF9 is expected in both. An empty kind
            // matches no row, and then each row must have an empty list of foreign owners.
            const std::vector<std::string> want = p["kind"] == c.kind || (c.kind == "pci-address" && p["kind"] == "pci-data")
                                                      ? c.foreign
                                                      : std::vector<std::string>{};
            EXPECT_EQ(p["foreign"].get<std::vector<std::string>>(), want) << c.what << ": " << p;
        }
    }
}

} // namespace

namespace {

// A block whose first byte may be its count: the JSON gives both outcomes,
// as the text does, and `block.doubt` is set exactly where the evidence
// says "doubtful".
TEST(FsbcheckJson, BothOutcomesOfABlockThatMayStartWithItsCount)
{
    struct Case {
        const char *what;
        std::string block;
        const char *state;
        bool doubt;
        const char *as_block, *without; // the lines, "" where not given
    };
    // In the first row byte 6 is 01 with the 08 left in place, and 00 once the 08 is taken off as
    // a count, so the two lines differ. In the second row byte 6 is 01 either way, and the two
    // agree. The last two rows give neither line.
    const std::vector<Case> cases = {
        {"a count in front that moves byte 6", "08 65 d3 ff ff 00 01 00 00\n", "doubtful", true, "CPU FSB = 133MHz",
         "CPU FSB = 100MHz"},
        {"a count in front that changes nothing", "08 65 d3 ff ff 00 01 01 00\n", "count-first", false,
         "CPU FSB = 133MHz", "CPU FSB = 133MHz"},
        {"a grid a register range prints alike", fixture("block-32.i2c"), "doubtful", true, "", ""},
        {"plain bytes", "65 d3 ff ff 00 0f 01 0f 00\n", "bytes", false, "", ""},
    };
    for (const Case &c : cases) {
        Result r = fsbcheck({"--lspci", "direct.txt", "--block", saved(c.block, "block"), "--json"});
        const nlohmann::json j = nlohmann::json::parse(r.out);
        const nlohmann::json &b = j["block"];
        // The block is read as the third piece of evidence, so the order of the list is relied on
        // here.
        EXPECT_EQ(j["evidence"][2]["state"], c.state) << c.what;
        EXPECT_EQ(!b["doubt"].is_null(), c.doubt) << c.what << ": " << b["doubt"];
        // A null on the JSON's side is compared as "", the table's mark for a line that is not
        // given.
        EXPECT_EQ(b["as_block"].is_null() ? "" : b["as_block"]["line"].get<std::string>(), c.as_block) << c.what;
        EXPECT_EQ(b["without_count"].is_null() ? "" : b["without_count"]["line"].get<std::string>(), c.without)
            << c.what;
        // The outcome is told where the two agree, or where there is one.
        EXPECT_EQ(j["outcome"].is_null(), std::string(c.as_block) != c.without) << c.what;
    }
}

} // namespace
