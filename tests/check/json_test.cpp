// --json tells the same verdict as the text: each field, parsed back, is
// what the text report says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/check/run.h"
#include "tests/check/whole.h"
#include "tests/host/board.h"

using namespace checkrun;

namespace {

std::string plain(const nlohmann::json &hex) // "0x5000" as the report's rows show ports: "5000"
{
    return hex.get<std::string>().substr(2);
}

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

} // namespace
