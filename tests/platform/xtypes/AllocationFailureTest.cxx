// The type system's C functions when memory runs out inside them: the failure comes back as
// their result, and no C++ exception reaches the caller. A program of its own, as it replaces
// the global allocation functions to make the large allocations fail.
#include "TypeBuilder.hpp"

#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// While not 0, allocations of at least this many bytes fail.
std::atomic<std::size_t> failing_size{0};

void *allocate(std::size_t size) noexcept {
    const std::size_t limit = failing_size.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void *allocate_or_throw(std::size_t size) {
    if (void *block = allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}

} // namespace

// Every form goes through malloc and free, so that the address sanitizer sees them paired.
void *operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void *operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}

namespace {

using namespace qel::xtypes::testing;

constexpr DDS_UnsignedLong ELEMENTS = 4096;

// Makes allocations of a sequence of ELEMENTS longs fail while alive.
struct LargeAllocationsFail {
    LargeAllocationsFail() { failing_size = ELEMENTS * sizeof(DDS_Long); }
    ~LargeAllocationsFail() { failing_size = 0; }
};

// struct Trace { sequence<long> points; };
struct AllocationFailureTest : ::testing::Test {
    TypeCodeHandle points = seqTc(prim(DDS_TK_LONG));
    TypeCodeHandle trace =
        StructBuilder("Trace", DDS_FINAL_EXTENSIBILITY).member("points", points.get()).build();
    std::vector<DDS_Long> values = std::vector<DDS_Long>(ELEMENTS, 7);

    DDS_UnsignedLong stored_points(const DDS_DynamicData *sample) {
        DDS_DynamicDataMemberInfo info;
        EXPECT_EQ(DDS_DynamicData_get_member_info(sample, &info, "points",
                                                  DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED),
                  DDS_RETCODE_OK);
        return info.element_count;
    }
};

TEST_F(AllocationFailureTest, SettingASequenceReportsOutOfResourcesAndKeepsTheSample) {
    Sample sample = newSample(trace.get());
    {
        LargeAllocationsFail failing;
        EXPECT_EQ(DDS_DynamicData_set_long_array(sample.get(), "points",
                                                 DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, ELEMENTS,
                                                 values.data()),
                  DDS_RETCODE_OUT_OF_RESOURCES);
    }
    EXPECT_EQ(stored_points(sample.get()), 0u);
    EXPECT_EQ(DDS_DynamicData_set_long_array(sample.get(), "points",
                                             DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, ELEMENTS,
                                             values.data()),
              DDS_RETCODE_OK);
    EXPECT_EQ(stored_points(sample.get()), ELEMENTS);
}

TEST_F(AllocationFailureTest, DecodingReportsOutOfResourcesAndKeepsTheSample) {
    Sample source = newSample(trace.get());
    ASSERT_EQ(DDS_DynamicData_set_long_array(source.get(), "points",
                                             DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, ELEMENTS,
                                             values.data()),
              DDS_RETCODE_OK);
    DDS_UnsignedLong length = 0;
    ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(source.get(), nullptr, &length), DDS_RETCODE_OK);
    std::vector<char> cdr(length);
    ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(source.get(), cdr.data(), &length), DDS_RETCODE_OK);

    Sample target = newSample(trace.get());
    {
        LargeAllocationsFail failing;
        EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(target.get(), cdr.data(), length),
                  DDS_RETCODE_OUT_OF_RESOURCES);
    }
    EXPECT_EQ(stored_points(target.get()), 0u);
    EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(target.get(), cdr.data(), length), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DynamicData_equal(target.get(), source.get()));
}

} // namespace
