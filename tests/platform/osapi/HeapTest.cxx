/*
 * Exercises the OS heap layer from outside: zeroed memory, growth of arrays, refusal of impossible
 * sizes, string copies, and the monitoring and filter hooks. Blocks go back through the free call
 * of their family, and failures are checked as a null result plus text gathered by a log capture
 * that lives in the test. Monitoring and the allocation filter are state of the whole process, not
 * of one test. The monitoring test needs to begin with monitoring off and leaves it on, while the
 * filter test removes its filter before it ends.
 */
#include "osapi/Heap.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Compares byte by byte, so padding inside a structure has to be zero as well. A size of 0 gives
// true.
bool allZero(const void *memory, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(memory);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(Heap, AllocationsAreZeroed) {
    struct Record {
        int a;
        double b;
        char c[40];
    } *record = nullptr;
    ASSERT_NE(nullptr, QELOsapiHeap_allocateStructT(&record, struct Record));
    EXPECT_TRUE(allZero(record, sizeof(*record)));
    QELOsapiHeap_free(record);

    int *array = static_cast<int *>(QELOsapiHeap_allocateArray(100, sizeof(int)));
    ASSERT_NE(nullptr, array);
    EXPECT_TRUE(allZero(array, 100 * sizeof(int)));
    QELOsapiHeap_free(array);
}

TEST(Heap, ReallocateKeepsOldElementsAndZeroesNewOnes) {
    int *array = static_cast<int *>(QELOsapiHeap_allocateArray(4, sizeof(int)));
    ASSERT_NE(nullptr, array);
    for (int i = 0; i < 4; ++i) {
        array[i] = i + 1;
    }
    // The old element count is passed along because the call needs to know where the new part
    // starts: elements 0 to 3 keep 1 to 4, and the other 996 must read as zero.
    int *grown = static_cast<int *>(QELOsapiHeap_reallocateArray(array, 4, 1000, sizeof(int)));
    ASSERT_NE(nullptr, grown);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, grown[i]);
    }
    EXPECT_TRUE(allZero(grown + 4, 996 * sizeof(int)));
    QELOsapiHeap_free(grown);
}

TEST(Heap, OverflowingSizesFailWithTheSizeLogged) {
    qel::testing::LogCapture log;
    // The product of count and element size does not fit in size_t. Without an overflow check it
    // would wrap to a smaller number and the call could return a block that is too short.
    EXPECT_EQ(nullptr, QELOsapiHeap_allocateArray(SIZE_MAX / 2, 3));
    int *array = static_cast<int *>(QELOsapiHeap_allocateArray(2, sizeof(int)));
    ASSERT_NE(nullptr, array);
    array[1] = 7;
    EXPECT_EQ(nullptr, QELOsapiHeap_reallocateArray(array, 2, SIZE_MAX / 2, 4));
    EXPECT_EQ(7, array[1]) << "a failed reallocation keeps the old array";
    QELOsapiHeap_free(array);
    // There is no room to add a terminator to SIZE_MAX. The message shows the length as
    // 2147483647, the largest 32-bit int, not as the value passed in.
    EXPECT_EQ(nullptr, DDS_String_alloc(SIZE_MAX));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("elements of 3 bytes")) << text;
    EXPECT_NE(std::string::npos, text.find("elements of 4 bytes")) << text;
    EXPECT_NE(std::string::npos, text.find("string of 2147483647")) << text;
}

TEST(HeapString, DupAllocAndFree) {
    char *copy = DDS_String_dup("hello");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("hello", copy);
    DDS_String_free(copy);
    EXPECT_EQ(nullptr, DDS_String_dup(nullptr));

    char *room = DDS_String_alloc(8);
    ASSERT_NE(nullptr, room);
    // Nine bytes for a length of 8: the length excludes the terminator, which is allocated on top
    // and zeroed too.
    EXPECT_TRUE(allZero(room, 9));
    DDS_String_free(room);
    DDS_String_free(nullptr);
}

TEST(HeapString, Replace) {
    char *target = nullptr;
    // Replacing starts from a null target, so a string variable must be set to null or to a heap
    // string before its first use here.
    EXPECT_STREQ("first", DDS_String_replace(&target, "first"));
    EXPECT_STREQ("a longer second value", DDS_String_replace(&target, "a longer second value"));
    EXPECT_STREQ("a longer second value", target);
    // The source may be a part of the target it replaces.
    EXPECT_STREQ("second value", DDS_String_replace(&target, target + 9));
    EXPECT_STREQ("second value", target);
    // A null source releases the old string and leaves the target null, which is why this test
    // needs no free at its end.
    EXPECT_EQ(nullptr, DDS_String_replace(&target, nullptr));
    EXPECT_EQ(nullptr, target);
    EXPECT_EQ(nullptr, DDS_String_replace(nullptr, "x"));
}

std::string snapshotText() {
    FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(QELOsapiHeap_writeMonitoringSnapshot(file), 1);
    // The snapshot was written through the same stream, so the position has to go back to the
    // start before reading.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    std::fclose(file);
    return text;
}

// The blocks of one call site each.
__attribute__((noinline)) void *allocateRecord() {
    return QELOsapiHeap_allocateStructure(24);
}
// Kept out of line so that both calls in the test allocate from one address. If it were inlined,
// the strings could be counted as two sites of one block each, and the line with blocks=2 would
// not appear.
__attribute__((noinline)) char *copyText() {
    return DDS_String_dup("abcd");
}

TEST(HeapMonitoring, SnapshotCountsTheLiveBlocksOfEachCallSite) {
    // Holds only while nothing earlier in the process has enabled monitoring.
    EXPECT_EQ(snapshotText(), "heap_monitoring=off\n");
    void *before = QELOsapiHeap_allocateStructure(8);
    QELOsapiHeap_enableMonitoring();
    // Enabling twice must neither fail nor disturb the counts checked below.
    QELOsapiHeap_enableMonitoring();

    void *records[3] = {allocateRecord(), allocateRecord(), allocateRecord()};
    char *texts[2] = {copyText(), copyText()};
    int *array = static_cast<int *>(QELOsapiHeap_allocateArray(4, sizeof(int)));
    // The block of 16 bytes gives way to one of 32, so the array counts once and with its new
    // size.
    array = static_cast<int *>(QELOsapiHeap_reallocateArray(array, 4, 8, sizeof(int)));
    ASSERT_NE(array, nullptr);
    QELOsapiHeap_free(records[1]);
    // A block from before monitoring is unknown to it, also when it is freed.
    QELOsapiHeap_free(before);

    const std::string text = snapshotText();
    // Five blocks are live: two records of 24 bytes (48), one array of 8 ints (32) and two strings
    // of 4 characters plus terminator (10), 90 bytes together. The block from before monitoring is
    // not among them.
    EXPECT_EQ(text.rfind("heap_monitoring=on\nlive_blocks=5\nlive_bytes=90\n", 0), 0u) << text;
    // Most bytes first: the records, the array, the strings.
    const size_t recordLine = text.find(" blocks=2 bytes=48\n");
    const size_t arrayLine = text.find(" blocks=1 bytes=32\n");
    const size_t textLine = text.find(" blocks=2 bytes=10\n");
    ASSERT_NE(recordLine, std::string::npos) << text;
    ASSERT_NE(arrayLine, std::string::npos) << text;
    ASSERT_NE(textLine, std::string::npos) << text;
    EXPECT_LT(recordLine, arrayLine);
    EXPECT_LT(arrayLine, textLine);
    EXPECT_NE(text.find("site=osapi_tests+0x"), std::string::npos) << text;

    QELOsapiHeap_free(records[0]);
    QELOsapiHeap_free(records[2]);
    DDS_String_free(texts[0]);
    // Replacing with null counts as a free, so this string leaves the snapshot like the one freed
    // directly.
    EXPECT_EQ(DDS_String_replace(&texts[1], nullptr), nullptr);
    QELOsapiHeap_free(array);
    EXPECT_EQ(snapshotText(), "heap_monitoring=on\nlive_blocks=0\nlive_bytes=0\n");
}

// A filter returns nonzero to let an allocation through and 0 to make it fail.
int refuse77(size_t size) {
    return size != 77;
}

TEST(Heap, AnAllocationFilterFailsTheAllocationsItRefuses) {
    qel::testing::LogCapture log;
    QELOsapiHeap_setAllocationFilter(refuse77);
    EXPECT_EQ(QELOsapiHeap_allocateStructure(77), nullptr);
    // The filter sees the bytes really requested: 76 characters plus the terminator make 77, which
    // is refused.
    EXPECT_EQ(DDS_String_alloc(76), nullptr);
    void *other = QELOsapiHeap_allocateStructure(78);
    EXPECT_NE(other, nullptr);
    QELOsapiHeap_free(other);
    // The filter holds for the whole process. Left in place, it would go on refusing blocks of 77
    // bytes in later tests.
    QELOsapiHeap_setAllocationFilter(nullptr);
    void *allowed = QELOsapiHeap_allocateStructure(77);
    EXPECT_NE(allowed, nullptr);
    QELOsapiHeap_free(allowed);
    EXPECT_NE(log.text().find("77"), std::string::npos) << log.text();
}

} // namespace
