/*
 * Tests the helper functions for entity names, partition lists, verbosity and mask texts, file
 * paths and heap snapshots, partly through tables of input and expected result. The partition
 * tests wrap vectors as native sequences through seqOf(), which lends the memory, whereas the
 * copies made by the tested function belong to the test and are freed there. The heap test writes
 * snapshots to a temporary directory and reads them back with readFile().
 */
#include "router/config/Utils.h"

#include "LogCapture.hpp"
#include "osapi/Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct NameCase {
    const char *fullName;
    bool session; // makeSessionName, else makeDomainRouteName
    const char *expected;
};

TEST(Utils, EntityNamesReplaceTheServiceLevel) {
    // A name is cut after the wanted level and its first part exchanged: "::Svc::DR::Sess::Route"
    // gives "::New::DR::Sess" for the session. At least one level must follow the wanted one, so
    // "::Svc::DR" yields no domain route name and "::Svc::DR::Sess" no session name.
    const std::vector<NameCase> cases = {
        {"::Svc::DR::Sess::Route", true, "::New::DR::Sess"},
        {"::Svc::DR::Sess::Route::in", true, "::New::DR::Sess"},
        {"::Svc::DR::Sess", false, "::New::DR"},
        {"::Svc::DR::Sess::Route", false, "::New::DR"},
        {"::Svc::DR", false, nullptr},
        {"::Svc::DR::Sess", true, nullptr},
    };
    for (const NameCase &c : cases) {
        char *name = c.session ? ROUTERUtils_makeSessionName("New", c.fullName)
                               : ROUTERUtils_makeDomainRouteName("New", c.fullName);
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr) << c.fullName;
        } else {
            ASSERT_NE(name, nullptr) << c.fullName;
            EXPECT_STREQ(name, c.expected);
        }
        DDS_String_free(name);
    }
    // A zero last argument and a name without the leading "::" are both refused.
    EXPECT_EQ(ROUTERUtils_makeNameI("New", "::a::b::c", 0), nullptr);
    EXPECT_EQ(ROUTERUtils_makeSessionName("New", "Svc::DR::Sess::Route"), nullptr);
}

struct PartitionCase {
    std::vector<const char *> left;
    std::vector<const char *> right;
    int expected;
};

// The sequence borrows the vector's array, so the vector must outlive it and nothing in it may be
// freed; taking a non-const reference keeps temporaries out. An empty vector gives count and
// capacity zero.
QEL_RoutingServiceStringSeq seqOf(std::vector<const char *> &names) {
    return {const_cast<char **>(names.data()), static_cast<DDS_Long>(names.size()),
            static_cast<DDS_Long>(names.size())};
}

TEST(Utils, PartitionMatching) {
    // An empty list counts as one empty name, which is why {} matches {"*"} but not {"A"}. One
    // matching pair is enough, as in {"X", "A"} against {"B", "A"}, and two patterns match even
    // when their texts differ, as "A*" and "B*" do.
    std::vector<PartitionCase> cases = {
        {{}, {}, 1}, // both the default partition
        {{"A"}, {"A"}, 1},
        {{"A"}, {"B"}, 0},
        {{"A*"}, {"AB"}, 1}, // pattern against a name
        {{"AB"}, {"A*"}, 1},
        {{"A*"}, {"B*"}, 1},    // patterns only on both sides
        {{"A*"}, {}, 0},        // pattern not matching the empty name
        {{"*"}, {}, 1},         // '*' matches the default partition
        {{"A*"}, {"", "B"}, 1}, // the empty name matches itself
        {{"X", "A"}, {"B", "A"}, 1},
        {{}, {"A"}, 0},
        {{}, {"*"}, 1},
        {{"A"}, {"B*"}, 0},
    };
    for (PartitionCase &c : cases) {
        QEL_RoutingServiceStringSeq left = seqOf(c.left);
        QEL_RoutingServiceStringSeq right = seqOf(c.right);
        EXPECT_EQ(ROUTERUtils_hasMatchingPartition(&left, &right), c.expected)
            << "left[0]=" << (c.left.empty() ? "<none>" : c.left[0])
            << " right[0]=" << (c.right.empty() ? "<none>" : c.right[0]);
    }
}

TEST(Utils, PartitionCopyKeepsALargerCapacity) {
    std::vector<const char *> three = {"a", "b", "c"};
    std::vector<const char *> one = {"zz"};
    QEL_RoutingServiceStringSeq source = seqOf(three);
    QEL_RoutingServiceStringSeq dest = {nullptr, 0, 0};
    ASSERT_NE(ROUTERUtils_copyStreamInfoPartition(&dest, &source), nullptr);
    source = seqOf(one);
    ASSERT_NE(ROUTERUtils_copyStreamInfoPartition(&dest, &source), nullptr);
    EXPECT_EQ(dest.element_count, 1);
    EXPECT_EQ(dest.element_count_max, 3);
    EXPECT_STREQ(dest.element_array[0], "zz");
    // Runs to the capacity, not the count: slots 1 and 2 may still own strings of the first copy,
    // and free() accepts null.
    for (int i = 0; i < dest.element_count_max; ++i) {
        free(dest.element_array[i]);
    }
    free(dest.element_array);
}

TEST(Utils, PartitionCopyRefusesANullName) {
    qel::testing::LogCapture log{0xFF};
    const char *names[] = {"a", nullptr};
    QEL_RoutingServiceStringSeq source = {const_cast<char **>(names), 2, 2};
    QEL_RoutingServiceStringSeq dest = {nullptr, 0, 0};
    EXPECT_EQ(ROUTERUtils_copyStreamInfoPartition(&dest, &source), nullptr);
    EXPECT_TRUE(log.contains("NULL element in partition list")) << log.text();
    EXPECT_EQ(dest.element_count, 0);
    EXPECT_EQ(dest.element_array, nullptr);
}

TEST(Utils, SmallHelpers) {
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0x82), "DEBUG");
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0x0F), "INFO");
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0x07), "WARN");
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0x03), "EXCEPTION");
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0x01), "CUSTOM");
    EXPECT_STREQ(ROUTERUtils_verbosityToString(0), "NONE");

    EXPECT_STREQ(ROUTERUtils_removeScopeChars("::A::B"), "A::B");
    EXPECT_STREQ(ROUTERUtils_removeScopeChars("A"), "A");
    EXPECT_EQ(ROUTERUtils_removeScopeChars(nullptr), nullptr);

    for (char c : std::string("\t\n\f\r ")) {
        EXPECT_TRUE(ROUTERUtils_isSpace(c));
    }
    // Differs from the C library's isspace(), which accepts the vertical tab.
    EXPECT_FALSE(ROUTERUtils_isSpace('\v'));
    EXPECT_FALSE(ROUTERUtils_isSpace('a'));

    // An array, because the call ends the first element in place; with no '|' there is no rest and
    // the result is null.
    char mask[] = "STDIO|FLOATING_POINT|X";
    char *rest = ROUTERUtils_separateFirstElementFromMask(mask);
    EXPECT_STREQ(mask, "STDIO");
    EXPECT_STREQ(rest, "FLOATING_POINT|X");
    char single[] = "ONE";
    EXPECT_EQ(ROUTERUtils_separateFirstElementFromMask(single), nullptr);
}

TEST(Utils, DefaultFilePathIsNormalized) {
    char out[ROUTER_UTILS_DEFAULT_FILE_PATH_MAX];
    ASSERT_EQ(ROUTERUtils_getDefaultFileAbsolutePath(out, "/opt/qel/bin/x64", "../../resource/xml",
                                                     "QEL_ROUTING_SERVICE.xml"),
              out);
    // The two ".." steps take away "x64" and "bin".
    EXPECT_STREQ(out, "/opt/qel/resource/xml/QEL_ROUTING_SERVICE.xml");

    const std::string longDir(600, 'd');
    ASSERT_EQ(ROUTERUtils_getDefaultFileAbsolutePath(out, longDir.c_str(), "x", "f"), out);
    // The 600-character directory still returns `out`, so a path that was not built shows in the
    // empty text and not in the result.
    EXPECT_STREQ(out, "");
}

TEST(Utils, HeapSnapshotNamesCountUp) {
    QEL_RoutingServiceHeapMonitorProperty property = {nullptr, nullptr, 0};
    char first[256];
    char second[256];
    ASSERT_TRUE(ROUTERUtils_getHeapSnapshotName(first, sizeof(first), &property));
    ASSERT_TRUE(ROUTERUtils_getHeapSnapshotName(second, sizeof(second), &property));
    // rfind() with position 0 asks whether the name starts with the prefix; at 12 characters that
    // prefix alone cannot fit the 8-byte buffer below.
    EXPECT_EQ(std::string(first).rfind("./QEL_heap__", 0), 0u);
    EXPECT_NE(std::string(first), std::string(second));

    char tiny[8];
    EXPECT_FALSE(ROUTERUtils_getHeapSnapshotName(tiny, sizeof(tiny), &property));
}

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Kept out of line so that the four copies come from one call site; inlined, they could be counted
// as separate sites with fewer blocks each.
__attribute__((noinline)) char *copyName() {
    return DDS_String_dup("nine char");
}

TEST(Utils, HeapSnapshotCountsTheLiveBlocksOfEachCallSiteWhileMonitoringIsOn) {
    char dir[] = "/tmp/qel_heap_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string off = std::string(dir) + "/off.log";
    const std::string on = std::string(dir) + "/on.log";
    ASSERT_TRUE(ROUTERUtils_takeHeapSnapshot(off.c_str()));
    QELOsapiHeap_enableMonitoring();
    std::vector<char *> names = {copyName(), copyName(), copyName(), copyName()};
    // One copy is freed before the snapshot, which must then leave it out: 4 - 1 = 3 blocks, each
    // nine characters and a terminator.
    DDS_String_free(names.back());
    names.pop_back();
    ASSERT_TRUE(ROUTERUtils_takeHeapSnapshot(on.c_str()));
    for (char *name : names) {
        DDS_String_free(name);
    }

    const std::string before = readFile(off);
    EXPECT_NE(before.find("physical_memory_bytes="), std::string::npos) << before;
    EXPECT_NE(before.find("heap_monitoring=off\n"), std::string::npos) << before;
    const std::string after = readFile(on);
    EXPECT_NE(after.find("heap_monitoring=on\n"), std::string::npos) << after;
    // Three live copies of ten bytes from the one call site.
    EXPECT_NE(after.find(" blocks=3 bytes=30\n"), std::string::npos) << after;
    std::filesystem::remove_all(dir);
}

} // namespace
