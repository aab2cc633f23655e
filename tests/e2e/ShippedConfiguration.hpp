// A configuration file shipped with the routing service, its domains 0 and 1 replaced by the
// given ones, so that a test runs it on domains of its own.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace qel::testing {

inline std::string shippedConfiguration(const std::string &relativePath, int from, int to) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    std::string cfg = text.str();
    for (const auto &[domain, replacement] : {std::pair{0, from}, std::pair{1, to}}) {
        const std::string element = "<domain_id>" + std::to_string(domain) + "</domain_id>";
        const size_t at = cfg.find(element);
        if (at != std::string::npos) {
            cfg.replace(at, element.size(),
                        "<domain_id>" + std::to_string(replacement) + "</domain_id>");
        }
    }
    return cfg;
}

} // namespace qel::testing
