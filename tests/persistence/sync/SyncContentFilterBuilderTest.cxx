/*
 * Checks the SQL text the builder composes for a synchronising reader, and when it reports that
 * the filter must change. Selections of a source, a remote provider and a last sequence number go
 * through a ChangeList into updateContentFilter. What generate and isFilterChangeRequired answer
 * afterwards depends on the list last put in force. The expected text is assembled here by
 * separate helpers, so a change in the builder's wording has to be repeated in them.
 */
#include "persistence/sync/SyncContentFilterBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DDS_GUID_t guidOf(unsigned char first, unsigned char last) {
    DDS_GUID_t guid = DDS_GUID_ZERO;
    guid.value[0] = first;
    guid.value[15] = last;
    return guid;
}

// Writes the high half of each octet first, in upper case and without separators, 32 digits in
// all: P becomes 01, 28 zeros, 02.
std::string hexOf(const DDS_GUID_t &guid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char octet : guid.value) {
        text += digits[octet >> 4];
        text += digits[octet & 0xF];
    }
    return text;
}

struct Selection {
    DDS_GUID_t source;
    DDS_GUID_t remote;
    DDS_SequenceNumber_t sn;
};

// A change list that cleans up after itself.
struct ChangeList {
    PERSISTENCESyncFilterChangeInfoList list{};
    explicit ChangeList(const std::vector<Selection> &selections) {
        DDS_GUID_t provider = guidOf(0xAA, 1);
        PERSISTENCESyncFilterChangeInfoList_initialize(&list, &provider, nullptr);
        for (const Selection &s : selections) {
            // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot
            // be used in a constructor.
            EXPECT_TRUE(PERSISTENCESyncFilterChangeInfoList_addChangeInfo(&list, &s.source,
                                                                          &s.remote, &s.sn));
        }
    }
    ~ChangeList() { PERSISTENCESyncFilterChangeInfoList_finalize(&list); }
};

// Owns the builder for the length of a scope. self is null when the group filter is refused, so a
// test that may meet this checks self before it calls generate.
struct Builder {
    PERSISTENCESyncContentFilterBuilder *self;
    Builder(const DDS_GUID_t &provider, const char *userFilter, int sync)
        : self(PERSISTENCESyncContentFilterBuilder_new(&provider, userFilter, sync)) {}
    ~Builder() { PERSISTENCESyncContentFilterBuilder_delete(self); }
    std::string generate() {
        const char *text = PERSISTENCESyncContentFilterBuilder_generate(self);
        // No filter at all comes back as null, from which a std::string must not be built; the
        // marker lets the tests compare that case like the others.
        return text == nullptr ? std::string("<none>") : std::string(text);
    }
};

const DDS_GUID_t P = guidOf(0x01, 0x02);
const DDS_GUID_t S = guidOf(0x10, 0x11);
const DDS_GUID_t R = guidOf(0x20, 0x21);
const DDS_GUID_t S2 = guidOf(0x30, 0x31);
const DDS_GUID_t R2 = guidOf(0x40, 0x41);

// Sequence numbers are compared in two halves, high first. After (0, 5) the clause passes (0, 6)
// and (1, 0) but not (0, 5) itself.
std::string providerClause(const DDS_GUID_t &republisher, const DDS_GUID_t &source,
                           const std::string &high, const std::string &low) {
    return "(@rsg.v = &hex(" + hexOf(republisher) + ") OR @rsg.v = &hex(0)) AND @si.wg.v = &hex(" +
           hexOf(source) + ") AND (@si.sn.h > " + high + " OR (@si.sn.h = " + high +
           " AND @si.sn.l > " + low + "))";
}

size_t countOf(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// What the provider misses of sources with no selected remote provider: samples straight from
// them, none it put into circulation itself.
std::string straightFromTheSources() {
    return "@sg.v <> &hex(" + hexOf(P) + ") AND @rsg.v = &hex(0)";
}

TEST(SyncContentFilterBuilder, ComposesTheClausesOfEachConfiguration) {
    // The inner parentheses enclose one term and the outer ones the whole OR list, so that a group
    // filter joined with AND applies to every term.
    const std::string straight = "((" + straightFromTheSources() + "))";
    struct Case {
        const char *userFilter;
        int sync;
        std::string expected;
    } cases[] = {
        {nullptr, 0, "<none>"},
        {"x > 1", 0, "(x > 1)"},
        {nullptr, 1, straight},
        {"x > 1", 1, straight + " AND (x > 1)"},
    };
    for (const Case &c : cases) {
        Builder builder(P, c.userFilter, c.sync);
        ASSERT_NE(builder.self, nullptr);
        EXPECT_EQ(builder.generate(), c.expected) << c.userFilter << " " << c.sync;
        EXPECT_EQ(PERSISTENCESyncContentFilterBuilder_hasActiveFilter(builder.self),
                  c.userFilter != nullptr || c.sync);
        // A second generate gives the same text (the first one is released).
        EXPECT_EQ(builder.generate(), c.expected);
    }
}

// Whichever service put them into circulation: past the last number, the provider lost what it
// put into circulation itself.
TEST(SyncContentFilterBuilder, ASelectionPassesItsSourceFromTheSelectedProviderAboveTheLastNumber) {
    Builder builder(P, nullptr, 1);
    ChangeList change({{S, R, {0, 5}}});
    ASSERT_TRUE(
        PERSISTENCESyncContentFilterBuilder_updateContentFilter(builder.self, &change.list));
    // Selecting R for S does two things: S is taken out of the general term, and gets a clause of
    // its own that starts above 5. Without the exclusion, samples straight from S would pass
    // whatever their number.
    EXPECT_EQ(builder.generate(), "((" + straightFromTheSources() + " AND @si.wg.v <> &hex(" +
                                      hexOf(S) + ")) OR (" + providerClause(R, S, "0", "5") + "))");
}

TEST(SyncContentFilterBuilder, NumbersAndSelfSelectedSourcesAreWrittenAsSpecified) {
    Builder builder(P, nullptr, 1);
    // A source that is its own provider is accepted only straight (zero re-publisher); low
    // halves are unsigned, high halves signed.
    ChangeList change({{S, S, {-3, 0x80000000u}}, {S2, R2, {7, 0xFFFFFFFFu}}});
    ASSERT_TRUE(
        PERSISTENCESyncContentFilterBuilder_updateContentFilter(builder.self, &change.list));
    const std::string text = builder.generate();
    EXPECT_NE(text.find(providerClause(DDS_GUID_UNKNOWN, S, "-3", "2147483648")), std::string::npos)
        << text;
    EXPECT_NE(text.find(providerClause(R2, S2, "7", "4294967295")), std::string::npos) << text;
    // One "straight from the source" term plus one per provider clause; 32 zeros add none.
    EXPECT_EQ(countOf(text, "@rsg.v = &hex(0)"), 3u);

    // A new list replaces the one in force instead of adding to it: with no selections, both
    // provider clauses and the exclusions of their sources are gone.
    ChangeList empty({});
    ASSERT_TRUE(PERSISTENCESyncContentFilterBuilder_updateContentFilter(builder.self, &empty.list));
    EXPECT_EQ(builder.generate(), "((" + straightFromTheSources() + "))");
}

TEST(SyncContentFilterBuilder, AChangeIsRequiredOnlyWhenThePairsDiffer) {
    Builder builder(P, nullptr, 1);
    ChangeList inForce({{S, R, {0, 5}}, {S2, R2, {0, 9}}});
    // The list has to be in force before the comparisons. The loop below never updates the filter,
    // so each case is measured against these same two pairs.
    ASSERT_TRUE(
        PERSISTENCESyncContentFilterBuilder_updateContentFilter(builder.self, &inForce.list));
    struct Case {
        const char *what;
        std::vector<Selection> list;
        int required;
    } cases[] = {
        {"same", {{S, R, {0, 5}}, {S2, R2, {0, 9}}}, 0},
        {"other order, other numbers", {{S2, R2, {1, 0}}, {S, R, {0, 6}}}, 0},
        {"one more", {{S, R, {0, 5}}, {S2, R2, {0, 9}}, {R, S, {0, 1}}}, 1},
        {"one less", {{S, R, {0, 5}}}, 1},
        {"provider replaced", {{S, R, {0, 5}}, {S2, R, {0, 9}}}, 1},
    };
    for (const Case &c : cases) {
        ChangeList list(c.list);
        EXPECT_EQ(
            PERSISTENCESyncContentFilterBuilder_isFilterChangeRequired(builder.self, &list.list),
            c.required)
            << c.what;
    }
    // Without synchronisation there is no selection to follow: no change is required for any list,
    // and an update returns 0.
    Builder withoutSync(P, "x > 1", 0);
    ChangeList any({{S, R, {0, 5}}});
    EXPECT_EQ(
        PERSISTENCESyncContentFilterBuilder_isFilterChangeRequired(withoutSync.self, &any.list), 0);
    EXPECT_EQ(PERSISTENCESyncContentFilterBuilder_updateContentFilter(withoutSync.self, &any.list),
              0);
}

// The group filter is placed in parentheses after an AND, so it must not close them itself. With
// "x > 1) OR (1 = 1" the text would end in "AND (x > 1) OR (1 = 1)", and as AND binds tighter than
// OR, every sample would pass.
TEST(SyncContentFilterBuilder, AGroupFilterThatIsNotOneCompleteExpressionIsRefused) {
    struct Case {
        const char *expression;
        int complete;
    } cases[] = {
        {"x > 1", 1},
        {"(x > 1) OR (y = 'a)b')", 1},
        {"name = 'it''s (' AND y < 2", 1},
        {"x > 1) OR (1 = 1", 0},
        {"x > 1) OR (1 = 1)", 0},
        {"(x > 1", 0},
        {"name = 'open", 0},
        {"   ", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        // Counting parentheses is not enough: "x > 1) OR (1 = 1" has one of each but closes before
        // it opens. Those inside quotes do not count, and a doubled quote stays within its
        // literal.
        EXPECT_EQ(PERSISTENCESyncContentFilter_isCompleteExpression(c.expression), c.complete)
            << c.expression;
        Builder builder(P, c.expression, 1);
        // An empty or blank filter is refused here, whereas a null one means that the group has no
        // filter.
        EXPECT_EQ(builder.self != nullptr, c.complete != 0) << c.expression;
    }
}

} // namespace
