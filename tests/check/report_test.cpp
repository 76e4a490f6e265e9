// fsbcheck's report is its product: for one board of each kind of outcome
// the whole text, compared to the letter with tests/check/expected/; and
// the decode rule it tells without a block, held to what the probe does.
// FSBCHECK_WRITE_EXPECTED=1 writes the expected texts anew, for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/check/run.h"
#include "tests/host/board.h"

using namespace checkrun;

namespace {

const std::string EXPECTED = std::string(FSBCHECK_FIXTURES) + "/../expected/";

// One board of each kind of outcome, and the name of its whole report.
struct WholeCase {
    const char *name; // of the expected text
    std::vector<std::string> args;
    int status;
};
const std::vector<WholeCase> &whole_cases()
{
    static const std::vector<WholeCase> cases = {
        {"drives-smbus-133", {"--lspci", "direct.txt", "--block", "block-133.i2c", "--ioports", "ioports-smbus.txt"}, 0},
        {"drives-smbus-no-block", {"--lspci", "selector-0.txt", "--ioports", "ioports-smbus.txt"}, 0},
        {"warns-other-owner", {"--lspci", "selector-0.txt", "--block", "block-32.i2c", "--ioports", "ioports-other.txt"},
         1},
        {"warns-no-owner", {"--lspci", "direct.txt", "--block", "block-short.i2c", "--ioports", "ioports-nobody.txt"}, 1},
        {"touches-nothing", {"--lspci", "nothing.txt", "--block", "block-133.i2c"}, 3},
        {"touches-nothing-absent-device", {"--lspci", "absent-base-device.txt"}, 3},
        {"bad-input", {"--lspci", "bad-row.txt"}, 2},
    };
    return cases;
}

// Run from the fixtures' folder with bare names, so that the reports do not
// depend on where the tree lies.
Result from_fixtures(std::vector<std::string> args)
{
    if (std::find(args.begin(), args.end(), "--ioports") == args.end())
        args.insert(args.end(), {"--ioports", "ioports-smbus.txt"});
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(FIXTURES);
    Result r = run_args(args, "", nowhere());
    std::filesystem::current_path(here);
    return r;
}

TEST(FsbcheckReport, WholeReportForEachKindOfOutcome)
{
    const bool write = std::getenv("FSBCHECK_WRITE_EXPECTED") != nullptr;
    for (const WholeCase &c : whole_cases()) {
        Result r = from_fixtures(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        const std::string got = r.out + r.err;
        const std::string path = EXPECTED + c.name + ".txt";
        if (write)
            std::ofstream(path, std::ios::binary) << got;
        std::ifstream f(path, std::ios::binary);
        const std::string want{std::istreambuf_iterator<char>(f), {}};
        EXPECT_EQ(got, want) << c.name << ": the report differs from tests/check/expected/" << c.name << ".txt";
    }
}

std::string plain(const nlohmann::json &hex) // "0x5000" as the report's rows show ports: "5000"
{
    return hex.get<std::string>().substr(2);
}

// --json tells the same verdict: each field, parsed back, is what the
// text report says.
TEST(FsbcheckReport, TheJsonOfEachWholeReportSaysWhatItsTextSays)
{
    for (const WholeCase &c : whole_cases()) {
        Result text = from_fixtures(c.args);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Result r = from_fixtures(args);
        EXPECT_EQ(r.status, text.status) << c.name;
        EXPECT_EQ(r.err, "") << c.name << ": --json writes its refusal as JSON too";
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(r.out);
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ": no JSON (" << e.what() << "):\n" << r.out;
            continue;
        }
        EXPECT_EQ(j.value("format", 0), 1) << c.name;
        EXPECT_EQ(j["fsbcheck"], board::version()) << c.name;
        EXPECT_EQ(j["status"], text.status) << c.name;
        if (text.status == 2) {
            EXPECT_EQ(j["error"]["text"].get<std::string>() + "\n", text.err) << c.name;
            const std::string where = "fsbcheck: " + j["error"]["file"].get<std::string>() + ":" + j["error"]["line"].dump() + ": " +
                                      j["error"]["message"].get<std::string>();
            EXPECT_EQ(j["error"]["text"], where) << c.name;
            continue;
        }
        const std::string t = text.out, flat = one_line(text.out);
        auto says = [&](const std::string &what, const std::string &field) {
            EXPECT_NE(flat.find(one_line(what)), std::string::npos)
                << c.name << ": the JSON's " << field << " says \"" << what << "\"; the text does not:\n" << t;
        };
        says("(" + j["source"].get<std::string>() + "):", "source");
        says("Base: " + j["base"]["value"].get<std::string>(), "base");
        const nlohmann::json &steps = j["discovery"];
        ASSERT_FALSE(steps.empty()) << c.name;
        const std::string id = steps[0]["value"];
        says(steps[0]["present"] ? "has device ID 0x" + id.substr(2, 4) + " (vendor 0x" + id.substr(6) + ")"
                                 : "device 3 (00:03.0) is not on the board",
             "first step");
        for (size_t i = 1; i < steps.size(); i++) {
            const nlohmann::json &s = steps[i];
            says(s["device"] == "00:07.0" ? "register 0x72 reads " + s["value"].get<std::string>()
                                          : "register " + s["register"].get<std::string>() + " of " +
                                                s["device"].get<std::string>() + " reads " + s["value"].get<std::string>(),
                 "step " + std::to_string(i));
        }
        if (j["drives"])
            says("the probe would drive the SMBus host controller's registers at " + plain(j["base"]["value"]), "drives");
        else
            says(". The probe would not use it: " + j["base"]["why"].get<std::string>() + ".", "refusal");
        for (const auto &p : j["ports"]) {
            std::string row = p["from"] == p["to"] ? plain(p["from"]) : plain(p["from"]) + "-" + plain(p["to"]);
            says(row, "ports");
        }
        const std::string owners = j["owners"]["state"];
        EXPECT_EQ(owners == "smbus", t.find("the kernel lists these ports as an SMBus controller's") != std::string::npos)
            << c.name << ": owners " << owners;
        EXPECT_EQ(owners == "other", t.find("WARNING:") != std::string::npos) << c.name << ": owners " << owners;
        EXPECT_EQ(owners == "not-driven", !j["drives"].get<bool>()) << c.name;
        if (owners == "smbus" || owners == "other")
            for (const auto &e : j["owners"]["entries"])
                says(plain(e["from"]) + "-" + plain(e["to"]) + " : " + e["name"].get<std::string>(), "owners");
        if (j["drives"] && !j["block"].is_null() && !j["block"]["failed"])
            says("holds " + std::to_string(j["block"]["bytes"].size()) + " bytes", "block");
        if (j["outcome"].is_null()) {
            says("Without the clock generator's block it cannot be told.", "outcome");
            for (const auto &cmd : j["commands"])
                says(cmd["command"].get<std::string>() + " (" + cmd["when"].get<std::string>() + ")", "commands");
        } else {
            const nlohmann::json &o = j["outcome"];
            const std::string mbclk = "MBCLK=" + o["mbclk"].get<std::string>();
            says(j["drives"] ? "FSBPROBE would print \"" + o["line"].get<std::string>() + "\", end with exit status " +
                                   o["exit_status"].dump() + " and set " + mbclk
                             : "\"" + o["line"].get<std::string>() + "\", exit status " + o["exit_status"].dump() + ", " +
                                   mbclk + ", whatever the clock generator holds",
                 "outcome");
        }
    }
}

// Without a block the report tells how the probe decodes one: each nibble
// and the short block it names gives what the probe gives for it.
TEST(FsbcheckReport, TheDecodeRuleItTellsIsTheProbes)
{
    Result r = fsbcheck({"--lspci", "direct.txt"});
    const std::string text = one_line(r.out);
    const std::regex claim(R"(((?:[0-9A-F])(?: to [0-9A-F])?) gives? \"(CPU FSB = [^"]*)\", status (\d), (MBCLK=\w+))");
    const std::regex fewest(R"(a block of fewer than (\d+) bytes gives \"(CPU FSB = [^"]*)\", status (\d), (MBCLK=\w+))");
    auto outcome = [](const std::vector<uint8_t> &block) {
        std::string hex;
        for (uint8_t b : block)
            hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 0xF], hex += ' ';
        Result run = fsbcheck({"--lspci", "direct.txt", "--block", saved(hex + "\n")});
        std::smatch m;
        std::regex said(R"(FSBPROBE would print \"([^"]*)\", end with exit status (\d) and set (MBCLK=\w+))");
        return std::regex_search(run.out, m, said) ? m[1].str() + "|" + m[2].str() + "|" + m[3].str() : run.out + run.err;
    };
    bool told[16] = {};
    const std::string rule = text.substr(text.find("decodes byte 6:"));
    for (auto it = std::sregex_iterator(rule.begin(), rule.end(), claim); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        unsigned from = unsigned(std::stoul(m[1].str().substr(0, 1), nullptr, 16));
        unsigned to = unsigned(std::stoul(m[1].str().substr(m[1].length() - 1), nullptr, 16));
        for (unsigned n = from; n <= to; n++) {
            told[n] = true;
            for (uint8_t high : {0x00, 0xF0}) // the high nibble plays no part
                EXPECT_EQ(outcome({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, uint8_t(high | n), 0x80}),
                          m[2].str() + "|" + m[3].str() + "|" + m[4].str())
                    << "the report says a low nibble of " << std::hex << n << " gives " << m[0];
        }
    }
    for (unsigned n = 0; n < 16; n++)
        EXPECT_TRUE(told[n]) << "the report tells nothing of a low nibble of " << n << ":\n" << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rule, m, fewest)) << r.out;
    const size_t n = std::stoul(m[1]);
    const std::string short_said = m[2].str() + "|" + m[3].str() + "|" + m[4].str();
    // Byte 6 00 would be 100 MHz had it come: a short block is told apart.
    EXPECT_EQ(outcome(std::vector<uint8_t>(n - 1, 0x00)), short_said) << "a block of " << n - 1 << " bytes";
    EXPECT_NE(outcome(std::vector<uint8_t>(n, 0x00)), short_said) << "a block of " << n << " bytes is short too";
}

} // namespace
