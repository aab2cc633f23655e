/*
 * Checks how names joined with "::" are taken apart, where a quoted component may hold the
 * separator itself. The iterator walks the components and can give the parent of the one it stands
 * on; EntityId gives the last component and its parent from the full name.
 */
#include "apputils/EntityFullNameIterator.hpp"
#include "apputils/EntityId.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qel::apputils::EntityFullNameIterator;

namespace {
enum class TestKind { A = 0, B = 1, COUNT = 2 };

// With escaped set, a component keeps the quotes it needs inside a full name; *it gives the bare
// text.
std::vector<std::string> components(const std::string &name, bool escaped) {
    std::vector<std::string> result;
    for (EntityFullNameIterator it(name); !it.is_end(); ++it) {
        result.push_back(escaped ? it.escaped() : *it);
    }
    return result;
}
} // namespace

TEST(EntityFullNameIterator, QuotedComponentsKeepTheirSeparators) {
    const std::string name = "Svc::\"Ses::sion\"::Topic";
    EXPECT_EQ(components(name, false), (std::vector<std::string>{"Svc", "Ses::sion", "Topic"}));
    EXPECT_EQ(components(name, true),
              (std::vector<std::string>{"Svc", "\"Ses::sion\"", "Topic"}));
    EXPECT_EQ(components("One", false), (std::vector<std::string>{"One"}));

    // The parent is what comes before the current component, quotes kept: empty at Svc, and after
    // last() everything up to Topic.
    EntityFullNameIterator it(name);
    EXPECT_EQ(it.parent(), "");
    ++it;
    EXPECT_EQ(it.parent(), "Svc");
    it.last();
    EXPECT_EQ(*it, "Topic");
    EXPECT_EQ(it.parent(), "Svc::\"Ses::sion\"");
}

TEST(EntityId, NamesParentsAndNil) {
    using Id = qel::apputils::EntityId<TestKind>;
    const Id topic("Svc::\"Ses::sion\"::\"T::1\"", TestKind::B);
    EXPECT_EQ(topic.name(), "T::1");
    EXPECT_EQ(topic.parent_name(), "Svc::\"Ses::sion\"");
    EXPECT_EQ(Id("Svc", TestKind::A).parent_name(), "");
    EXPECT_EQ(Id("Svc", TestKind::A).name(), "Svc");
    EXPECT_FALSE(topic.is_nil());
    EXPECT_TRUE(Id::nil().is_nil());
    EXPECT_EQ(Id::nil().full_name(), "");
}
