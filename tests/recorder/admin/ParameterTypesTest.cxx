// The administration parameter types as the commands read and write them: CDR with its
// encapsulation header, optional labels, union branches, bounds and defaults.
#include "qel/recording/RecordingServiceTypes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace QEL::RecordingService;

// Each sample is encoded and then decoded into a default-constructed object, so a field lost on
// the way would show its default instead of the value set here. The float -2.5 has an exact binary
// form, which lets the tag be compared with plain equality.
TEST(ParameterTypesTest, SamplesRoundTripThroughCdr) {
    BreakpointUnion at;
    at.timestamp_nanos(5000000000);
    BreakpointParams breakpoint;
    from_cdr(breakpoint, to_cdr(BreakpointParams({}, at)));
    EXPECT_FALSE(breakpoint.label());
    EXPECT_EQ(breakpoint.value()._d(), BreakpointFormat::TIMESTAMP);
    EXPECT_EQ(breakpoint.value().timestamp_nanos(), 5000000000);

    ContinueUnion slices;
    slices.slices(3);
    ContinueParams resume;
    from_cdr(resume, to_cdr(ContinueParams(slices)));
    EXPECT_EQ(resume.value()._d(), ContinueFormat::SLICE);
    EXPECT_EQ(resume.value().slices(), 3);

    DataTagParams tag;
    from_cdr(tag, to_cdr(DataTagParams(-2.5f, "crash here", std::string(5000, 'd'))));
    EXPECT_EQ(tag, DataTagParams(-2.5f, "crash here", std::string(5000, 'd')));

    EXPECT_EQ(DebugStatus().status(), TimerState::WORKING);
    EXPECT_EQ(BreakpointUnion()._d(), BreakpointFormat::TIMESTAMP);
}

TEST(ParameterTypesTest, RefusesWhatIsNoSampleOrBreaksABound) {
    // The holder starts at 7 rather than at a default, so the last check of this group can tell
    // that a refused decode leaves its target untouched.
    TimestampHolder holder(7);
    EXPECT_THROW(from_cdr(holder, std::vector<uint8_t>{}), std::invalid_argument);
    EXPECT_THROW(from_cdr(holder, std::vector<uint8_t>{0, 1, 0}), std::invalid_argument);
    EXPECT_EQ(holder.timestamp_nanos(), 7);

    // The bound is inclusive: a label of exactly DATA_TAG_MAX_STRING_SIZE characters encodes, and
    // one character more throws. The breakpoint label obeys the same limit.
    const std::string longest(DATA_TAG_MAX_STRING_SIZE, 't');
    EXPECT_NO_THROW(to_cdr(DataTagParams(0.0f, longest, "")));
    EXPECT_THROW(to_cdr(DataTagParams(0.0f, longest + "t", "")), std::invalid_argument);
    BreakpointUnion at;
    at.timestamp_nanos(1);
    EXPECT_THROW(to_cdr(BreakpointParams(longest + "t", at)), std::invalid_argument);
}

} // namespace
