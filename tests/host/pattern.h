// Regular expressions for the tests, which read the help screens, the
// README and the reports with them. std::regex costs seconds of build in
// every file that uses it; behind this face it is built once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pattern {

struct Match {
    std::vector<std::string> groups; // [0] the whole match, then each group ("" where one took no part)
    size_t position = 0;             // where the match starts in the text
    const std::string &operator[](size_t i) const { return groups.at(i); }
};

// The first match of `re` (ECMAScript) in `text`.
std::optional<Match> search(const std::string &text, const std::string &re);
// `text` matched by `re` as a whole.
std::optional<Match> whole(const std::string &text, const std::string &re);
// Every match, in the order they come, none overlapping.
std::vector<Match> all(const std::string &text, const std::string &re);

} // namespace pattern
