// The shipped configurations the end-to-end tests run, moved onto the domains a test reserved:
// domain 0's participant goes to the first domain and domain 1's to the second, whatever the ids
// (a test's first domain may well be 1).
#include "ShippedConfiguration.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// The domain ids of the text's participants, in the order they appear.
std::vector<int> domainIds(const std::string &cfg) {
    static const std::regex element("<domain_id>([0-9]+)</domain_id>");
    std::vector<int> ids;
    for (auto it = std::sregex_iterator(cfg.begin(), cfg.end(), element);
         it != std::sregex_iterator(); ++it) {
        ids.push_back(std::stoi((*it)[1].str()));
    }
    return ids;
}

TEST(ShippedConfigurationTest, EachParticipantGoesToItsOwnReservedDomain) {
    const struct {
        int from;
        int to;
    } cases[] = {{1, 2}, {2, 1}, {1, 0}, {0, 1}, {7, 12}};
    for (const char *file :
         {"resource/xml/QEL_ROUTING_SERVICE.xml", "apps/qelroutingservice/example.xml"}) {
        // As shipped: domain 0's participant comes first.
        ASSERT_EQ(domainIds(qel::testing::shippedConfiguration(file, 0, 1)),
                  (std::vector<int>{0, 1}))
            << file;
        for (const auto &c : cases) {
            EXPECT_EQ(domainIds(qel::testing::shippedConfiguration(file, c.from, c.to)),
                      (std::vector<int>{c.from, c.to}))
                << file << " from " << c.from << " to " << c.to;
        }
    }
}

} // namespace
