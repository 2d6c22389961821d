// Reading the engine trace in tests: the DETAILS of every line of one KIND,
// in order ("FRAME TIME KIND DETAILS").
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline std::vector<std::string> tracedDetails(const std::string& trace, std::string_view kind) {
    std::vector<std::string> found;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string frame, time, k, rest;
        words >> frame >> time >> k;
        if (k != kind) continue;
        std::getline(words, rest);
        found.push_back(rest.empty() ? rest : rest.substr(1));
    }
    return found;
}

}  // namespace test_support
