// Bad arguments at the layer's public entry points: each call fails with the right code and
// logs exactly one failed precondition, leaving everything as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "dds/AsyncWaitSet.h"
#include "dds/CacheStatistics.h"
#include "dds/Condition.h"
#include "dds/WaitSet.h"
#include "log/Log.h"

using namespace qel::dds::testing;

namespace {

// The hook installed by the test captures nothing and is given no context argument, so its count
// has to live at namespace scope. The test sets it back to zero before each row.
int gPreconditions = 0;

// One row of the table: a label for the failure trace, the call to make, and the result it must
// give.
struct BadCall {
    const char *what;
    // Return codes and the 0 or 1 of isNull both fit a long, so a single comparison serves every
    // row.
    std::function<long()> call; // a return code, or for creations 0 when NULL came back
    long expected;
};

// Turns a creation's result into a number for the table. A creation that wrongly succeeds gives 1
// against the expected 0; in those rows 0 means that the creation failed, although it is also the
// value of DDS_RETCODE_OK.
long isNull(const void *p) {
    return p == nullptr ? 0 : 1;
}

TEST(DdsArguments, BadArgumentsFailWithTheRightCodeAndOnePreconditionLine) {
    int domain = qel::testing::reserveDomainId();
    Node n(domain);
    DDS_DataWriter *w = n.writer();
    DDS_DataReader *r = n.reader();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    // A second publisher of the same participant: the row that deletes `w` through it passes two
    // live entities, and only their pairing is wrong.
    DDS_Publisher *otherPublisher =
        DDS_DomainParticipant_create_publisher(n.participant, nullptr, nullptr, 0);
    // A real condition, but of the wrong kind for the guard condition call that gets it below.
    DDS_CountingCondition *counting = DDS_CountingCondition_new();
    DDS_WaitSet *ws = DDS_WaitSet_new();
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new(nullptr, nullptr);
    DDS_DynamicData *sample = n.sample("RED", 1, 2);
    DDS_SerializedSample *raw = nullptr;
    DDS_Long count = 0;
    void **received = nullptr;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    struct DDS_SampleInfoSeq holding = DDS_SEQUENCE_INFO_INITIALIZER;
    DDS_SampleInfo held;
    DDS_SampleInfo *heldRef = &held;
    holding._discontiguous_buffer = &heldRef; // a sequence that already holds an info
    // Length and maximum of 1 match the single pointer slot above. The slot and the info are
    // locals, so the sequence owns no heap memory and needs no finalizing.
    holding._length = holding._maximum = 1;

    // The lambdas capture the locals by reference, so the rows must run while this scope is alive.
    // They share the same entities and run in order, so damage done by one row could show in a
    // later one. Deleting a null read condition is the one row that expects
    // DDS_RETCODE_PRECONDITION_NOT_MET; the others expect a bad parameter, or 0 for a creation.
    const std::vector<BadCall> calls = {
        {"take from no reader",
         [&] {
             return DDS_DataReader_read_or_take_serialized(
                 nullptr, &raw, &count, &infos, 1, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                 DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
         },
         DDS_RETCODE_BAD_PARAMETER},
        {"take into no sample array",
         [&] {
             return DDS_DataReader_read_or_take_serialized(
                 r, nullptr, &count, &infos, 1, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                 DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
         },
         DDS_RETCODE_BAD_PARAMETER},
        {"take into an info sequence that holds infos",
         [&] {
             return DDS_DataReader_read_or_take_untypedI(r, nullptr, &received, &count, &holding, 1,
                                                         DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                         DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
         },
         DDS_RETCODE_BAD_PARAMETER},
        {"take of an instance the reader does not know",
         [&] {
             // Reader, outputs and state masks are all usable here; only the nil handle, which
             // names no instance, is wrong.
             return DDS_DataReader_read_or_take_instance_serialized(
                 r, &raw, &count, &infos, 1, &DDS_HANDLE_NIL, DDS_ANY_SAMPLE_STATE,
                 DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
         },
         DDS_RETCODE_BAD_PARAMETER},
        {"return of no loan",
         [&] { return DDS_DataReader_return_loan_serialized(r, nullptr, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"key of the nil handle",
         [&] { return DDS_DataReader_get_key_value_untypedI(r, sample, &DDS_HANDLE_NIL); },
         DDS_RETCODE_BAD_PARAMETER},
        {"write with no writer",
         [&] { return DDS_DataWriter_write_untypedI(nullptr, sample, &DDS_HANDLE_NIL); },
         DDS_RETCODE_BAD_PARAMETER},
        {"write of no sample",
         [&] { return DDS_DataWriter_write_untypedI(w, nullptr, &DDS_HANDLE_NIL); },
         DDS_RETCODE_BAD_PARAMETER},
        {"write of no serialized sample",
         [&] { return DDS_DataWriter_write_serialized(w, nullptr, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"delete a writer through another publisher",
         [&] { return DDS_Publisher_delete_datawriter(otherPublisher, w); },
         DDS_RETCODE_BAD_PARAMETER},
        {"delete no read condition",
         [&] { return DDS_DataReader_delete_readcondition(r, nullptr); },
         DDS_RETCODE_PRECONDITION_NOT_MET},
        {"attach no condition", [&] { return DDS_WaitSet_attach_condition(ws, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"detach no condition asynchronously",
         [&] { return DDS_AsyncWaitSet_detach_condition(aws, nullptr, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"trigger a counting condition as a guard",
         [&] { return DDS_GuardCondition_set_trigger_value(counting, DDS_BOOLEAN_TRUE); },
         DDS_RETCODE_BAD_PARAMETER},
        {"delete no topic",
         [&] { return DDS_DomainParticipant_delete_topic(n.participant, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"statistics into nothing",
         [&] { return DDS_DomainParticipant_get_cache_statisticsI(n.participant, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"ignore the nil handle",
         [&] { return DDS_DomainParticipant_ignore_participant(n.participant, &DDS_HANDLE_NIL); },
         DDS_RETCODE_BAD_PARAMETER},
        {"delete no reader",
         [&] { return DDS_Subscriber_delete_datareader(n.subscriber, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"reader QoS from nothing", [&] { return DDS_DataReader_set_qos(r, nullptr); },
         DDS_RETCODE_BAD_PARAMETER},
        {"topic without a name",
         [&]() -> long {
             return isNull(DDS_DomainParticipant_create_topic(n.participant, nullptr, "ShapeType",
                                                              nullptr, nullptr, 0));
         },
         0},
        {"reader of no subscriber",
         [&]() -> long {
             return isNull(DDS_Subscriber_create_datareader(
                 nullptr, DDS_Topic_as_topicdescription(n.topic), nullptr, nullptr, 0));
         },
         0},
    };

    // Installed only once the entities and the table exist. It ignores its arguments, since the
    // test checks how many preconditions fail and not which.
    QELLog_setAssertHook([](const char *, int, const char *) { ++gPreconditions; });
    for (const BadCall &c : calls) {
        SCOPED_TRACE(c.what);
        // Without this reset the second row would read 2 even if it had logged once.
        gPreconditions = 0;
        // The call runs here, so the count must be compared after it. A null sample, for example,
        // must return DDS_RETCODE_BAD_PARAMETER and move the count from 0 to 1; a second logged
        // failure would make it 2. EXPECT rather than ASSERT lets the remaining rows run and the
        // hook be removed after a mismatch.
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(gPreconditions, 1);
    }
    // Removed before the valid write below, so that the hook does not outlast the table.
    QELLog_setAssertHook(nullptr);
    // The rows failed preconditions on purpose, so the flag is not left for later code to find.
    QELLog_clearPreconditionFlag();

    // Nothing was harmed: the writer still reaches the reader.
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, sample, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    std::vector<ShapeSample> got;
    EXPECT_TRUE(waitFor([&] {
        takeAll(r, got);
        // Exactly one: a sample from a rejected write, taken along with this one, would make it
        // two and the wait would fail.
        return got.size() == 1;
    }));
    // The rows and the final write all use this one sample, so it is freed only now.
    DDS_DynamicData_delete(sample);
    DDS_AsyncWaitSet_delete(aws);
    DDS_WaitSet_delete(ws);
    // The rows attached and detached only a null condition, so neither wait set was ever given
    // this one.
    DDS_CountingCondition_delete(counting);
}

} // namespace
