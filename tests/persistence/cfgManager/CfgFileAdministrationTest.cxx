// Administration settings: the domain, its refusals, and the QoS look-ups.
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/cfgManager/CfgFileDistributedLog.h"

#include "ElementParser.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::persistence::testing::ElementParser;
using Administration = PERSISTENCECfgFileAdministration;

// Feeds administration XML to an ElementParser, which is given the element's callbacks, and then
// reads the object's fields and asks its getters for QoS. A null result from parse means that the
// content was refused, and the captured log then holds the reason. The tests never delete an
// object they got from a parser, which has the delete callback for that; an object made with the
// plain constructor is deleted by the test. The distributed logger test sets up its own log and
// parser in the same pattern.
void deleteAdministration(void *, void *object) {
    PERSISTENCECfgFileAdministration_delete(static_cast<Administration *>(object));
}

class AdministrationTest : public ::testing::Test {
protected:
    Administration *parse(const std::string &content) {
        return parser_.parse<Administration>("<administration>" + content + "</administration>\n");
    }

    // Declared before the parser, so it is constructed first and destroyed last, and the capture
    // is in place for the parser's whole life.
    qel::testing::LogCapture log_{0x3};
    // The null is the start-element callback: this element does its work when its children and the
    // element itself end.
    ElementParser parser_{"administration", PERSISTENCECfgFileAdministration_new_dom,
                          deleteAdministration, nullptr,
                          PERSISTENCECfgFileAdministration_onEndElement};
};

TEST_F(AdministrationTest, DomainIdIsRequiredAndRangeChecked) {
    Administration *administration = parse("<domain_id>5</domain_id>");
    ASSERT_NE(administration, nullptr) << log_.text();
    EXPECT_EQ(administration->domainId, 5);
    EXPECT_EQ(administration->_inDom, 1);
    // The largest signed 32-bit value is still a valid domain; 2147483648, one more, is among the
    // refused cases below.
    administration = parse("<domain_id>2147483647</domain_id>");
    ASSERT_NE(administration, nullptr) << log_.text();
    EXPECT_EQ(administration->domainId, 2147483647);

    struct Case {
        const char *content;
        const char *message;
    } cases[] = {
        {"", "Parse error at line 2: domain ID must be specified for administration"},
        {"\n<domain_id>five</domain_id>", "Parse error at line 3: invalid domain ID"},
        // Stored as a 32-bit signed id these would turn negative, as if no domain were given.
        {"\n<domain_id>2147483648</domain_id>", "Parse error at line 3: invalid domain ID"},
        {"\n<domain_id>4294967295</domain_id>", "Parse error at line 3: invalid domain ID"},
        {"\n<domain_id>LENGTH_UNLIMITED</domain_id>", "Parse error at line 3: invalid domain ID"},
    };
    for (const Case &c : cases) {
        // Without this, a message left by the previous case could satisfy the check of this one.
        log_.clear();
        EXPECT_EQ(parse(c.content), nullptr) << c.content;
        EXPECT_TRUE(log_.contains(c.message)) << c.content << "\n" << log_.text();
        // A bad value must be reported as such and not also as a missing domain, so that message
        // is allowed for the empty content alone.
        EXPECT_FALSE(log_.contains("must be specified") && std::string(c.content) != "")
            << log_.text();
    }
}

TEST_F(AdministrationTest, QosLookUps) {
    // The two participant elements and the two reader elements test different rules. For
    // participants the earlier element wins, giving "first"; for readers the tag name decides, so
    // the later datareader_qos with depth 9 beats reader_qos with depth 4.
    Administration *administration =
        parse("<domain_id>1</domain_id>"
              "<participant_qos><participant_name><name>first</name></participant_name>"
              "</participant_qos>"
              "<domain_participant_qos><participant_name><name>second</name></participant_name>"
              "</domain_participant_qos>"
              "<reader_qos><history><depth>4</depth></history></reader_qos>"
              "<datareader_qos base_name=\"BuiltinQosLib::Generic.KeepLastReliable\">"
              "<history><depth>9</depth></history></datareader_qos>"
              "<writer_qos><history><depth>6</depth></history></writer_qos>"
              "<publisher_qos><partition><name><element>A</element></name></partition>"
              "</publisher_qos>");
    ASSERT_NE(administration, nullptr) << log_.text();
    const DDS_DomainParticipantQos *participant =
        PERSISTENCECfgFileAdministration_getDdsParticipantQos(administration);
    ASSERT_NE(participant, nullptr);
    EXPECT_STREQ(participant->participant_name.name, "first"); // the first in the document
    const DDS_DataReaderQos *reader =
        PERSISTENCECfgFileAdministration_getDdsDataReaderQos(administration);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->history.depth, 9); // datareader_qos before reader_qos, whatever the order
    // The element sets just the history, so reliable can only come from the profile in base_name:
    // the getter returns inherited values too.
    EXPECT_EQ(reader->reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    const DDS_DataWriterQos *writer =
        PERSISTENCECfgFileAdministration_getDdsDataWriterQos(administration);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->history.depth, 6);
    const DDS_PublisherQos *publisher =
        PERSISTENCECfgFileAdministration_getDdsPublisherQos(administration);
    ASSERT_NE(publisher, nullptr);
    ASSERT_EQ(DDS_StringSeq_get_length(&publisher->partition.name), 1);
    // A QoS that the document does not mention gives null, not a default object, so callers must
    // check before they read it.
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsSubscriberQos(administration), nullptr);
    EXPECT_NE(PERSISTENCECfgFileAdministration_getQos(administration, "writer_qos"), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getQos(administration, "subscriber_qos"), nullptr);
}

TEST_F(AdministrationTest, StandAloneObjectHasNoDomainAndNoQos) {
    Administration *administration = PERSISTENCECfgFileAdministration_new();
    ASSERT_NE(administration, nullptr);
    // -1 marks that no domain was given. The required-domain check belongs to the parse, so the
    // plain constructor succeeds without one.
    EXPECT_EQ(administration->domainId, -1);
    EXPECT_EQ(administration->_inDom, 0);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsParticipantQos(administration), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsPublisherQos(administration), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsSubscriberQos(administration), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsDataReaderQos(administration), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getDdsDataWriterQos(administration), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileAdministration_getQos(administration, "publisher_qos"), nullptr);
    PERSISTENCECfgFileAdministration_delete(administration);
}

// For an embedder whose build has no distributed logger: the element is kept and said to be
// unsupported, with no effect on the parse.
TEST(DistributedLogElement, IsKeptWithAWarning) {
    qel::testing::LogCapture log;
    ElementParser parser{"distributed_logger", PERSISTENCECfgFileDistributedLog_new,
                         [](void *, void *object) {
                             PERSISTENCECfgFileDistributedLog_delete(
                                 static_cast<PERSISTENCECfgFileDistributedLog *>(object));
                         },
                         PERSISTENCECfgFileDistributedLog_onStartElement,
                         PERSISTENCECfgFileDistributedLog_onEndElement};
    auto *logger = parser.parse<PERSISTENCECfgFileDistributedLog>(
        "<distributed_logger><enabled>true</enabled></distributed_logger>");
    ASSERT_NE(logger, nullptr) << log.text();
    // The warning does not drop the element: the object still points to its place in the document.
    EXPECT_NE(logger->_xmlObject, nullptr);
    EXPECT_TRUE(log.contains("<distributed_logger> not supported on this architecture"))
        << log.text();
}

} // namespace
