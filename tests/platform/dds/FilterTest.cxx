// Content-filtered topics and query conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"

using namespace qel::dds::testing;

namespace {

// Checks which samples a reader on one node gets when another node writes x = 0..9, with the
// selection made by a content-filtered topic or by a query condition. The filter tests attach a
// reader to a filtered topic, wait until the writer has matched it, write the ten samples and
// compare the sorted x values with the expected list. Writing starts only after matching because
// the tests count on all ten samples reaching the reader. The query test uses a plain reader and
// selects while taking, so what does not match stays in the reader.
struct FilterCase {
    const char *expression;
    std::vector<const char *> params;
    std::vector<int> expectedX; // of x = 0..9 written with color RED (x even) or BLUE (x odd)
};

// Creating the reader on the filtered topic's description instead of the base topic is what ties
// the filter to it. The helper has to fill q first, since q is declared without a value. The
// result may be null, so callers check it.
DDS_DataReader *filteredReader(Node &n, DDS_ContentFilteredTopic *cft) {
    DDS_DataReaderQos q;
    Node::reliableKeepAll(q);
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        n.subscriber, DDS_ContentFilteredTopic_as_topicdescription(cft), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return r;
}

// Skips samples without valid data and sorts the rest, so the order of arrival does not matter: 7,
// 5, 6 gives {5, 6, 7}. Duplicates are kept, so a sample delivered twice makes the comparison
// fail.
std::vector<int> xsOf(const std::vector<ShapeSample> &got) {
    std::vector<int> xs;
    for (const auto &s : got)
        if (s.valid)
            xs.push_back(s.x);
    std::sort(xs.begin(), xs.end());
    return xs;
}

TEST(DdsContentFilter, ExpressionsSelectTheSamplesEachReaderGets) {
    // Even x is RED, so "color = 'RED' AND x < 5" leaves 0, 2 and 4. BETWEEN includes both its
    // ends. The "y < 0" case covers a filter that lets nothing through.
    const std::vector<FilterCase> cases = {
        {"x > 4", {}, {5, 6, 7, 8, 9}},
        {"x > %0", {"6"}, {7, 8, 9}},
        {"color = 'RED' AND x < %0", {"5"}, {0, 2, 4}},
        {"x BETWEEN %0 AND %1", {"2", "3"}, {2, 3}},
        {"y < 0", {}, {}},
        {"color LIKE 'BL%'", {}, {1, 3, 5, 7, 9}},
    };
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    std::vector<DDS_DataReader *> readers;
    for (size_t i = 0; i < cases.size(); ++i) {
        struct DDS_StringSeq params = DDS_SEQUENCE_INITIALIZER;
        // The cases are const, so data() yields pointers that are const themselves; the cast only
        // drops that outer const for the C signature. A case without parameters gives a sequence
        // of length 0.
        DDS_StringSeq_from_array(&params, const_cast<const char **>(cases[i].params.data()),
                                 static_cast<DDS_Long>(cases[i].params.size()));
        // All these topics belong to one participant, so the index keeps their names apart.
        std::string name = "Filtered" + std::to_string(i);
        DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic(
            b.participant, name.c_str(), b.topic, cases[i].expression, &params);
        // Finalized before the assertion, because a failed ASSERT returns from the test at once
        // and would leak the sequence.
        DDS_StringSeq_finalize(&params);
        ASSERT_NE(cft, nullptr) << cases[i].expression;
        readers.push_back(filteredReader(b, cft));
        ASSERT_NE(readers.back(), nullptr);
    }
    // This unfiltered reader is the control: it shows that all ten samples were delivered,
    // whatever the filters let through.
    DDS_DataReader *all = b.reader();
    // One match for each filtered reader plus one for the unfiltered reader: 6 + 1 = 7.
    ASSERT_TRUE(waitFor([&] { return matched(w, static_cast<int>(cases.size()) + 1); }));
    for (int x = 0; x < 10; ++x) {
        DDS_DynamicData *d = a.sample(x % 2 == 0 ? "RED" : "BLUE", x, x);
        DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
        DDS_DynamicData_delete(d);
    }
    DDS_Duration_t wait = {10, 0};
    // The filtered readers are taken from just once below, without polling, so delivery has to be
    // finished before that.
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &wait), DDS_RETCODE_OK);
    std::vector<ShapeSample> everything;
    ASSERT_TRUE(waitFor([&] {
        takeAll(all, everything);
        return everything.size() == 10;
    }));
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<ShapeSample> got;
        takeAll(readers[i], got);
        EXPECT_EQ(xsOf(got), cases[i].expectedX) << cases[i].expression;
        // Every sample arrived, and what the filter dropped is counted, in all and for the one
        // writer.
        const DDS_LongLong dropped = 10 - static_cast<DDS_LongLong>(cases[i].expectedX.size());
        DDS_DataReaderProtocolStatus status{};
        ASSERT_EQ(DDS_DataReader_get_datareader_protocol_status(readers[i], &status),
                  DDS_RETCODE_OK);
        EXPECT_EQ(status.received_sample_count, 10) << cases[i].expression;
        // Received counts samples before filtering. For "x BETWEEN 2 AND 3" that is 10 received
        // and 10 - 2 = 8 filtered; for "y < 0" all 10 are filtered.
        EXPECT_EQ(status.filtered_sample_count, dropped) << cases[i].expression;
        EXPECT_EQ(status.duplicate_sample_count, 0) << cases[i].expression;
        struct DDS_InstanceHandleSeq writers;
        DDS_InstanceHandleSeq_initialize(&writers);
        ASSERT_EQ(DDS_DataReader_get_matched_publications(readers[i], &writers), DDS_RETCODE_OK);
        // Stops the test before element 0 is referenced if no writer is matched. With a single
        // writer, its own counts must equal the reader's totals checked above.
        ASSERT_EQ(DDS_InstanceHandleSeq_get_length(&writers), 1);
        DDS_DataReaderProtocolStatus fromWriter{};
        EXPECT_EQ(DDS_DataReader_get_matched_publication_datareader_protocol_status(
                      readers[i], &fromWriter, DDS_InstanceHandleSeq_get_reference(&writers, 0)),
                  DDS_RETCODE_OK);
        EXPECT_EQ(fromWriter.received_sample_count, 10);
        EXPECT_EQ(fromWriter.filtered_sample_count, dropped);
        DDS_InstanceHandleSeq_finalize(&writers);
    }
}

// One reader lives through the whole test while its filter goes from "x > 4" to "x > 7" and then
// to "x < 2". After each accepted change, got is cleared and all ten samples are written again, so
// every comparison sees one round only.
TEST(DdsContentFilter, ParameterAndExpressionChangesTakeEffectAtRunTime) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    const char *four[] = {"4"};
    struct DDS_StringSeq params = DDS_SEQUENCE_INITIALIZER;
    DDS_StringSeq_from_array(&params, four, 1);
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic(
        b.participant, "Big", b.topic, "x > %0", &params);
    ASSERT_NE(cft, nullptr);
    DDS_DataReader *r = filteredReader(b, cft);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    auto writeAll = [&] {
        for (int x = 0; x < 10; ++x) {
            DDS_DynamicData *d = a.sample("RED", x, x);
            DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
            DDS_DynamicData_delete(d);
        }
    };
    std::vector<ShapeSample> got;
    writeAll();
    // Waiting for at least five, not exactly five, lets an unwanted extra sample end the wait and
    // show up in the comparison below.
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= 5;
    }));
    EXPECT_EQ(xsOf(got), (std::vector<int>{5, 6, 7, 8, 9}));

    const char *seven[] = {"7"};
    // Refills the same sequence, so %0 now stands for 7 and only 8 and 9 pass.
    DDS_StringSeq_from_array(&params, seven, 1);
    ASSERT_EQ(DDS_ContentFilteredTopic_set_expression_parameters(cft, &params), DDS_RETCODE_OK);
    got.clear();
    writeAll();
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= 2;
    }));
    EXPECT_EQ(xsOf(got), (std::vector<int>{8, 9}));

    // A bad change is refused and leaves the filter as it was.
    const char *bad[] = {"'not a number"};
    // The parameter is compared with the numeric member x, and this text cannot be read as a
    // number.
    DDS_StringSeq_from_array(&params, bad, 1);
    EXPECT_EQ(DDS_ContentFilteredTopic_set_expression_parameters(cft, &params),
              DDS_RETCODE_BAD_PARAMETER);
    // Member names are checked against the topic's type when the expression is set, not when a
    // sample arrives.
    EXPECT_EQ(DDS_ContentFilteredTopic_set_expression(cft, "nosuchmember > 1", nullptr),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_STREQ(DDS_ContentFilteredTopic_get_filter_expression(cft), "x > %0");

    // The new expression has no %0, so it needs no parameters and null is accepted.
    ASSERT_EQ(DDS_ContentFilteredTopic_set_expression(cft, "x < 2", nullptr), DDS_RETCODE_OK);
    got.clear();
    writeAll();
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return got.size() >= 2;
    }));
    EXPECT_EQ(xsOf(got), (std::vector<int>{0, 1}));
    // The reader r still uses the topic, so deleting it is refused.
    EXPECT_EQ(DDS_DomainParticipant_delete_contentfilteredtopic(b.participant, cft),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    DDS_StringSeq_finalize(&params);
    // An expression that does not parse yields no topic at all, so there is nothing to delete
    // here.
    EXPECT_EQ(DDS_DomainParticipant_create_contentfilteredtopic(b.participant, "Bad", b.topic,
                                                                "x >", nullptr),
              nullptr);
}

TEST(DdsQueryCondition, SelectsMatchingSamplesAndFollowsParameters) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    const char *five[] = {"5"};
    struct DDS_StringSeq params = DDS_SEQUENCE_INITIALIZER;
    DDS_StringSeq_from_array(&params, five, 1);
    // The three state masks accept everything, so the expression alone decides what the condition
    // selects.
    DDS_QueryCondition *qc = DDS_DataReader_create_querycondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, "x >= %0", &params);
    ASSERT_NE(qc, nullptr);
    EXPECT_STREQ(DDS_QueryCondition_get_query_expression(qc), "x >= %0");
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    for (int x = 0; x < 10; ++x) {
        DDS_DynamicData *d = a.sample(x < 5 ? "LOW" : "HIGH", x, x);
        DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
        DDS_DynamicData_delete(d);
    }
    std::vector<int> xs;
    ASSERT_TRUE(waitFor([&] {
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The final 1 asks for a take instead of a read, so a later poll does not return the same
        // samples again and xs can grow over several polls. Any result but OK brings no loan, so
        // that path returns without giving one back.
        if (DDS_DataReader_read_or_take_w_condition_untypedI(r, nullptr, &samples, &count, &infos,
                                                             DDS_LENGTH_UNLIMITED, qc,
                                                             1) != DDS_RETCODE_OK)
            return xs.size() >= 5;
        for (DDS_Long i = 0; i < count; ++i) {
            // Starts at -1, which is never written, so a get that sets nothing shows up in the
            // comparison.
            DDS_Long x = -1;
            DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[i]), &x, "x", 0);
            xs.push_back(x);
        }
        // The x values are copied out by now; the lent samples must not be touched after this
        // call.
        DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
        return xs.size() >= 5;
    }));
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<int>{5, 6, 7, 8, 9}));
    // The others are still there for a plain take.
    std::vector<ShapeSample> rest;
    takeAll(r, rest);
    EXPECT_EQ(xsOf(rest), (std::vector<int>{0, 1, 2, 3, 4}));
    const char *bad[] = {"x"};
    DDS_StringSeq_from_array(&params, bad, 1);
    EXPECT_EQ(DDS_QueryCondition_set_query_parameters(qc, &params), DDS_RETCODE_BAD_PARAMETER);
    DDS_StringSeq_finalize(&params);
    // A query condition is deleted as a read condition, through the reader that created it.
    EXPECT_EQ(DDS_DataReader_delete_readcondition(r, qc), DDS_RETCODE_OK);
}

} // namespace
