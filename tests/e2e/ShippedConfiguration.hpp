// A configuration file shipped with the routing service, its domains 0 and 1 replaced by the
// given ones, so that a test runs it on domains of its own.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace qel::testing {

inline std::string shippedConfiguration(const std::string &relativePath, int from, int to) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    const std::string shipped = text.str();
    // Both elements are found in the text as shipped, and replaced from the back: looked up in
    // turn, domain 1's would be domain 0's new one when `from` is 1, and the route would run
    // backwards.
    std::map<size_t, std::pair<size_t, int>, std::greater<>> places;
    for (const auto &[domain, replacement] : {std::pair{0, from}, std::pair{1, to}}) {
        const std::string element = "<domain_id>" + std::to_string(domain) + "</domain_id>";
        const size_t at = shipped.find(element);
        if (at != std::string::npos) {
            places[at] = {element.size(), replacement};
        }
    }
    std::string cfg = shipped;
    for (const auto &[at, place] : places) {
        cfg.replace(at, place.first, "<domain_id>" + std::to_string(place.second) + "</domain_id>");
    }
    return cfg;
}

} // namespace qel::testing
