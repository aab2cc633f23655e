/*
 * Checks the C property list, the stream info record and the version comparison, mostly at their
 * edges. The string-valued tests build a StringList, call list functions on it and read the result
 * through lookup() or straight from the count and properties fields. Its destructor releases the
 * list, also when a failed ASSERT leaves the test early, while pointer-valued lists are
 * initialized and finalized by hand. Some refusals are checked twice, by the return value and by
 * the text they log.
 */
#include "qel/routing/Infrastructure.h"

#include "dds/Qos.h"
#include "xml/PropertyList.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qel::router::testing::failEachAllocationInTurn;
using Pairs = std::vector<std::pair<const char *, const char *>>;

// A string-valued list released at the end of the test.
struct StringList {
    QEL_RoutingServiceProperties list{};

    StringList() { QEL_RoutingServiceProperties_initialize(&list); }
    // Delegating initializes the list before the first add. It also means the destructor runs if
    // the loop throws, because the object counts as constructed once the delegated constructor is
    // done.
    explicit StringList(const Pairs &pairs) : StringList() {
        for (const auto &[name, value] : pairs) {
            EXPECT_TRUE(QEL_RoutingServiceProperties_add(&list, name, value));
        }
    }
    ~StringList() { QEL_RoutingServiceProperties_finalize(&list); }

    const char *lookup(const char *name) const {
        return QEL_RoutingServiceProperties_lookup_property(&list, name);
    }
};

TEST(Properties, DuplicatesAreKeptAndLookupFindsTheFirstWithExactCase) {
    StringList props(Pairs{{"a", "1"}, {"a", "2"}, {"Mixed", "3"}});
    EXPECT_EQ(props.list.count, 3);
    // Both "a" entries are stored, in the order they were added, and the earlier one hides the
    // later from lookup.
    EXPECT_STREQ(props.lookup("a"), "1");
    EXPECT_EQ(props.lookup("mixed"), nullptr);
    EXPECT_STREQ(props.lookup("Mixed"), "3");
    EXPECT_EQ(props.lookup(nullptr), nullptr);
}

TEST(Properties, AssertMatchesNamesIgnoringCase) {
    StringList props(Pairs{{"Name", "old"}});

    // "NAME" finds the entry "Name" and replaces its value, but the stored spelling stays. That is
    // why the exact-case lookup of "NAME" below still finds nothing.
    EXPECT_TRUE(QEL_RoutingServiceProperties_assert(&props.list, "NAME", "new"));
    EXPECT_EQ(props.list.count, 1);
    EXPECT_STREQ(props.lookup("Name"), "new");
    EXPECT_EQ(props.lookup("NAME"), nullptr);

    // With 0 as the last argument an existing value is left alone, and the call still reports
    // success.
    EXPECT_TRUE(QEL_RoutingServiceProperties_assert_w_override(&props.list, "name", "kept", 0));
    EXPECT_STREQ(props.lookup("Name"), "new");

    EXPECT_TRUE(QEL_RoutingServiceProperties_assert(&props.list, "other", "added"));
    EXPECT_EQ(props.list.count, 2);
    EXPECT_STREQ(props.lookup("other"), "added");
}

TEST(Properties, LookupWithPrefixComparesAfterThePrefix) {
    StringList props(
        Pairs{{"qel.routing_service.preprocess.xslt.path", "full"}, {"short.name", "s"}});
    // The prefix may be missing on either side. The first lookup asks for "preprocess.xslt.path"
    // and finds the entry stored with the prefix; the second asks with the prefix and finds the
    // entry stored as plain "short.name".
    const char *prefix = "qel.routing_service.";
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property_with_prefix(&props.list, prefix,
                                                                          "preprocess.xslt.path"),
                 "full");
    EXPECT_STREQ(QEL_RoutingServiceProperties_lookup_property_with_prefix(
                     &props.list, prefix, "qel.routing_service.short.name"),
                 "s");
    EXPECT_EQ(
        QEL_RoutingServiceProperties_lookup_property_with_prefix(&props.list, prefix, "missing"),
        nullptr);
}

TEST(Properties, MiddlewarePropertiesAreAddedByNameAndValue) {
    StringList props;
    DDS_Property_t property = {const_cast<char *>("dds.name"), const_cast<char *>("v"),
                               DDS_BOOLEAN_TRUE};
    EXPECT_TRUE(QEL_RoutingServiceProperties_addProperty(&props.list, &property));
    EXPECT_STREQ(props.lookup("dds.name"), "v");
    // A null property is refused with a false result and adds nothing.
    EXPECT_FALSE(QEL_RoutingServiceProperties_addProperty(&props.list, nullptr));
}

// A pair without a value cannot be added: the pairs before it stay, the ones after are not added.
TEST(Properties, XmlPropertyListsAreAddedInOrderUpToTheFirstFailure) {
    qel::testing::LogCapture log;
    const QELXMLUTILSProperty pairs[] = {{"a", "1"}, {"b", "2"}, {"c", nullptr}, {"d", "4"}};
    StringList props;
    // The count of 2 limits this list to "a" and "b", although the array behind it has four pairs.
    const QELXMLUTILSPropertyList whole = {pairs, 2};
    EXPECT_TRUE(QEL_RoutingServiceProperties_from_xml_property_list(&props.list, &whole));
    const QELXMLUTILSPropertyList broken = {pairs, 4};
    EXPECT_FALSE(QEL_RoutingServiceProperties_from_xml_property_list(&props.list, &broken));
    EXPECT_TRUE(log.contains("assert user variable failure"));
    // The first call added a and b, the second added them again and then stopped at c: 2 + 2 = 4
    // entries. Index 2 is therefore the second "a", and d was never reached.
    ASSERT_EQ(props.list.count, 4);
    EXPECT_STREQ(props.list.properties[2].name, "a");
    EXPECT_STREQ(props.lookup("b"), "2");
    EXPECT_EQ(props.lookup("d"), nullptr);
    EXPECT_FALSE(QEL_RoutingServiceProperties_from_xml_property_list(&props.list, nullptr));
}

TEST(Properties, CopyMakesTheTargetEqualAndReleasesExtraEntries) {
    StringList source(Pairs{{"x", "1"}});
    StringList target(Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}});

    // Three entries shrink to one here, and the copy of bigger then grows the same list from one
    // to two, so both directions are covered on a used target.
    ASSERT_EQ(QEL_RoutingServiceProperties_copy(&target.list, &source.list), &target.list);
    EXPECT_EQ(target.list.count, 1);
    EXPECT_STREQ(target.lookup("x"), "1");
    // The addresses must differ because each list releases its own entries at the end of the test;
    // a shared string would be released twice.
    EXPECT_NE(target.list.properties[0].value, source.list.properties[0].value);

    StringList bigger(Pairs{{"p", "1"}, {"q", "2"}});
    ASSERT_NE(QEL_RoutingServiceProperties_copy(&target.list, &bigger.list), nullptr);
    EXPECT_TRUE(QEL_RoutingServiceProperties_equals(&target.list, &bigger.list));
}

TEST(Properties, CopyRefusesListsOfDifferentValueKinds) {
    qel::testing::LogCapture log;
    StringList strings(Pairs{{"a", "1"}});
    QEL_RoutingServiceProperties pointers{};
    QEL_RoutingServiceProperties_initialize(&pointers);
    // Initialize leaves a list string-valued, so the flag is switched afterwards, while the list
    // is still empty and holds no string to release.
    pointers.string_values = DDS_BOOLEAN_FALSE;

    EXPECT_EQ(QEL_RoutingServiceProperties_copy(&pointers, &strings.list), nullptr);
    EXPECT_TRUE(log.contains("cannot copy properties of different value type"));
    QEL_RoutingServiceProperties_finalize(&pointers);
}

TEST(Properties, PointerValuedListsCarryPointers) {
    // These live on the stack. The list must store the bare addresses and finalize must not free
    // them.
    int objectA = 0;
    int objectB = 0;
    QEL_RoutingServiceProperties pointers{};
    QEL_RoutingServiceProperties_initialize(&pointers);
    pointers.string_values = DDS_BOOLEAN_FALSE;

    ASSERT_TRUE(QEL_RoutingServiceProperties_add(&pointers, "obj", &objectA));
    EXPECT_EQ(pointers.properties[0].value, &objectA);
    // Names are matched without regard to case here too, so "OBJ" swaps the pointer held by "obj"
    // and adds no entry.
    ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&pointers, "OBJ", &objectB));
    EXPECT_EQ(pointers.properties[0].value, &objectB);
    QEL_RoutingServiceProperties_finalize(&pointers);
}

// One comparison: two lists of pairs and whether they count as equal, in whichever order the two
// are passed.
struct EqualsCase {
    Pairs left;
    Pairs right;
    bool equal;
};

TEST(Properties, EqualityIsSymmetricOverNameValuePairs) {
    const std::vector<EqualsCase> cases = {
        {{}, {}, true},
        {{{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}, true},
        {{{"a", "1"}}, {{"a", "2"}}, false},
        {{{"a", "1"}}, {{"a", "1"}, {"b", "2"}}, false},
        // Repeated names: each pair must be matched once on the other side.
        {{{"a", "1"}, {"a", "1"}}, {{"a", "1"}, {"a", "2"}}, false},
        {{{"a", "1"}, {"a", "2"}}, {{"a", "2"}, {"a", "1"}}, true},
        {{{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"a", "1"}}, false},
    };
    for (const EqualsCase &c : cases) {
        StringList left(c.left);
        StringList right(c.right);
        // Both directions are tried because a one-way search can be fooled by repeats. For {a=1,
        // a=1} against {a=1, a=2}, each left pair occurs on the right and the counts agree, yet
        // from the other side a=2 has no partner.
        EXPECT_EQ(QEL_RoutingServiceProperties_equals(&left.list, &right.list) != 0, c.equal);
        EXPECT_EQ(QEL_RoutingServiceProperties_equals(&right.list, &left.list) != 0, c.equal);
    }
}

// Out of memory at each allocation of a list operation in turn: the operation fails, nothing
// leaves it as an exception, and it succeeds once memory is back.
TEST(Properties, OutOfMemoryFailsAnOperationWithoutThrowing) {
    // Built before any allocation is made to fail, so that only the operation under test meets the
    // shortage.
    const StringList left({{"a", "1"}, {"b", "2"}});
    const StringList right({{"b", "2"}, {"a", "1"}});
    // Each run reports success as true and builds the list it writes to from scratch, so a failed
    // attempt leaves nothing behind for the next one.
    const struct {
        const char *operation;
        std::function<bool()> run;
    } cases[] = {
        {"equals",
         [&] { return QEL_RoutingServiceProperties_equals(&left.list, &right.list) != 0; }},
        {"copy",
         [&] {
             StringList copy;
             return QEL_RoutingServiceProperties_copy(&copy.list, &left.list) != nullptr;
         }},
        {"add",
         [&] {
             StringList list;
             return QEL_RoutingServiceProperties_add(&list.list, "name", "value") != 0;
         }},
    };
    qel::testing::LogCapture log;
    for (const auto &c : cases) {
        // Adds the operation's name to a failure message, since all cases share the call below.
        SCOPED_TRACE(c.operation);
        failEachAllocationInTurn([] {}, c.run, [](int) {});
    }
}

TEST(Properties, NullArgumentsArePreconditionFailuresWithTheTestText) {
    qel::testing::LogCapture log;
    StringList props;
    EXPECT_FALSE(QEL_RoutingServiceProperties_add(nullptr, "a", "b"));
    // The logged condition shows NULL as the preprocessor expands it, so the expected text
    // contains ((void *)0) and not the word NULL.
    EXPECT_TRUE(log.contains("\"self == ((void *)0)\""));
    EXPECT_FALSE(QEL_RoutingServiceProperties_add(&props.list, nullptr, "b"));
    EXPECT_TRUE(log.contains("\"name == ((void *)0)\""));
    EXPECT_FALSE(QEL_RoutingServiceProperties_add(&props.list, "a", nullptr));
    EXPECT_TRUE(log.contains("\"value == ((void *)0)\""));
    // None of the refused calls may leave a half-made entry in the list.
    EXPECT_EQ(props.list.count, 0);
    EXPECT_TRUE(QELLog_getPreconditionFlag());
}

TEST(StreamInfo, DisposedRecordHasNoTypeAndNoPartitions) {
    QEL_RoutingServiceStreamInfo *info = QEL_RoutingServiceStreamInfo_new_disposed("Topic");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->disposed);
    EXPECT_STREQ(info->stream_name, "Topic");
    EXPECT_EQ(info->type_info.type_name, nullptr);
    EXPECT_EQ(info->partition.element_count, 0);
    QEL_RoutingServiceStreamInfo_delete(info);

    // A record cannot be made without a stream name; the result is null, with nothing to delete.
    EXPECT_EQ(QEL_RoutingServiceStreamInfo_new_discovered(nullptr, "T", 0, nullptr), nullptr);
}

// A record on the stack holds garbage before it is initialized; finalize must free only what
// initialize set (ASan aborts on a stray free).
TEST(StreamInfo, InitializedStackRecordFinalizesCleanly) {
    QEL_RoutingServiceStreamInfo info;
    // The fill makes each pointer and count nonzero, so a field that initialize skipped would show
    // up in the checks or when finalize uses it.
    std::memset(static_cast<void *>(&info), 0xA5, sizeof info);
    ASSERT_TRUE(QEL_RoutingServiceStreamInfo_initialize(&info, DDS_BOOLEAN_FALSE, "Topic", "Type",
                                                        0, nullptr));
    EXPECT_EQ(info.partition.element_count, 0);
    EXPECT_EQ(info.partition.element_array, nullptr);
    QEL_RoutingServiceStreamInfo_finalize(&info);
}

TEST(StreamInfo, StringSeqCopyKeepsSpareSlots) {
    const char *names[] = {"a", "bb", "ccc"};
    // The casts only satisfy the field type. The strings are literals, so source is never
    // finalized.
    QEL_RoutingServiceStringSeq source{const_cast<char **>(names), 3, 3};
    QEL_RoutingServiceStreamInfo *info =
        QEL_RoutingServiceStreamInfo_new_discovered("Topic", "Type", 0, nullptr);
    ASSERT_NE(info, nullptr);
    // The partition must receive copies of the strings, because deleting the record frees its
    // slots and literals cannot be freed.
    ASSERT_NE(QEL_RoutingServiceStringSeq_copy(&info->partition, &source), nullptr);
    EXPECT_EQ(info->partition.element_count, 3);
    EXPECT_STREQ(info->partition.element_array[2], "ccc");

    source.element_count = 1;
    // The shorter copy lowers element_count from 3 to 1 but keeps element_count_max at 3. Two
    // slots are now outside the visible range, and the delete has to go by the maximum to reach
    // them.
    ASSERT_NE(QEL_RoutingServiceStringSeq_copy(&info->partition, &source), nullptr);
    EXPECT_EQ(info->partition.element_count, 1);
    EXPECT_EQ(info->partition.element_count_max, 3);
    QEL_RoutingServiceStreamInfo_delete(info); // frees the spare slots too (checked by ASan)
}

// Partition lists come from adapters' discovery: a NULL entry is refused, not dereferenced.
TEST(StreamInfo, StringSeqCopyRefusesNullElementsAndKeepsTheDestination) {
    const char *names[] = {"a", nullptr, "c"};
    QEL_RoutingServiceStringSeq bad{const_cast<char **>(names), 3, 3};
    // Claims two elements but has no array at all.
    QEL_RoutingServiceStringSeq noArray{nullptr, 2, 2};
    const char *kept[] = {"kept"};
    QEL_RoutingServiceStringSeq good{const_cast<char **>(kept), 1, 1};
    QEL_RoutingServiceStreamInfo *info =
        QEL_RoutingServiceStreamInfo_new_discovered("Topic", "Type", 0, nullptr);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(QEL_RoutingServiceStringSeq_copy(&info->partition, &good), nullptr);
    // In bad the null comes second, after a valid "a". A copy that wrote entries as it went would
    // already have replaced "kept" by then, so the source has to be checked before the destination
    // is touched.
    for (QEL_RoutingServiceStringSeq *source : {&bad, &noArray}) {
        EXPECT_EQ(QEL_RoutingServiceStringSeq_copy(&info->partition, source), nullptr);
        ASSERT_EQ(info->partition.element_count, 1);
        EXPECT_STREQ(info->partition.element_array[0], "kept");
    }
    QEL_RoutingServiceStreamInfo_delete(info);
}

TEST(Version, CompareIgnoresTheRevision) {
    const QEL_RoutingServiceVersion a = {6, 1, 0, 5};
    const QEL_RoutingServiceVersion b = {6, 1, 0, 9};
    const QEL_RoutingServiceVersion c = {6, 1, 2, 0};
    const QEL_RoutingServiceVersion d = {6, 2, 0, 0};
    // a and b differ only in the last number, 5 against 9, and compare as equal. For c and d the
    // second number decides, 1 against 2, so the larger third number of c does not count.
    EXPECT_EQ(QEL_RoutingServiceVersion_compare(&a, &b), 0);
    EXPECT_EQ(QEL_RoutingServiceVersion_compare(&c, &d), -1);
    EXPECT_EQ(QEL_RoutingServiceVersion_compare(&d, &c), 1);
}

} // namespace
