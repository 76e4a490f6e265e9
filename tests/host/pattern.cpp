#include "tests/host/pattern.h"

#include <regex>

namespace pattern {
namespace {

Match of(const std::smatch &m)
{
    Match out;
    for (const auto &group : m)
        out.groups.push_back(group.str());
    out.position = size_t(m.position(0));
    return out;
}

} // namespace

std::optional<Match> search(const std::string &text, const std::string &re)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(re)))
        return std::nullopt;
    return of(m);
}

std::optional<Match> whole(const std::string &text, const std::string &re)
{
    std::smatch m;
    if (!std::regex_match(text, m, std::regex(re)))
        return std::nullopt;
    return of(m);
}

std::vector<Match> all(const std::string &text, const std::string &re)
{
    const std::regex compiled(re);
    std::vector<Match> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled); it != std::sregex_iterator(); ++it)
        out.push_back(of(*it));
    return out;
}

} // namespace pattern
