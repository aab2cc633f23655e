/*
 * Exercises the helpers that merge an update into a live element, sort children, look up
 * properties and trim text. Most tests parse a live tree and an update, call updateObject, and
 * inspect the live tree afterwards. An accepted update changes existing elements in place and
 * appends new ones, while a refused one returns 0 and must leave the live tree as it was. User
 * data attached to an element marks it as a configuration object that an update may not drop.
 */
#include "XmlTestSupport.hpp"

#include "xml/Utils.h"

#include <string>
#include <vector>

namespace qel::xml::testing {
namespace {

using UtilsTest = XmlTest;

// The tree has something for the different ways of merging: plain values, a named route with a
// child the update does not mention, and a list of repeated elements.
const char *kLive = R"(<dds><routing_service name="S">
  <administration><domain_id>1</domain_id><save_path>/a</save_path></administration>
  <!-- the routes -->
  <domain_route name="D" enabled="true">
    <entity_monitoring><enabled>false</enabled></entity_monitoring>
    <participant name="P1"><domain_id>0</domain_id></participant>
  </domain_route>
  <datawriter_qos>
    <partition><name><element>A</element><element>B</element></name></partition>
    <history><depth>1</depth></history>
  </datawriter_qos>
</routing_service></dds>)";

// The root carries another name than the live service, and two elements carry the attribute listed
// in kIgnored. The monitoring element does not exist in the live tree yet.
const char *kUpdate = R"(<routing_service name="Auto1" qel_xml_object_update="0xdead">
  <administration><domain_id>7</domain_id></administration>
  <domain_route name="D" qel_xml_object_update="0xbeef" enabled="false">
    <entity_monitoring><enabled>true</enabled></entity_monitoring>
  </domain_route>
  <monitoring><enabled>true</enabled></monitoring>
  <datawriter_qos><partition><name><element>C</element></name></partition></datawriter_qos>
</routing_service>)";

const char *const kIgnored[] = {"qel_xml_object_update"};

// Lists the tags of the direct children in document order, so that a test can check content and
// order in one comparison.
std::vector<std::string> childTags(QELXMLUTILSObject *element) {
    std::vector<std::string> tags;
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        tags.push_back(QELXMLUTILSObject_getTagName(child));
    }
    return tags;
}

// Follows the first child with the given tag at each step. It returns null when a step finds
// nothing, which a caller can tell apart from an element with empty text.
const char *textAt(QELXMLUTILSObject *root, const std::vector<const char *> &tags) {
    QELXMLUTILSObject *element = root;
    for (const char *tag : tags) {
        element = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
        if (element == nullptr) {
            return nullptr;
        }
    }
    return QELXMLUTILSObject_getText(element);
}

TEST_F(UtilsTest, UpdateMergesIntoTheLiveElementAndSortRestoresTheOrder) {
    // The live element is a child of the parsed root, so the update is merged into a part of a
    // larger document.
    QELXMLUTILSObject *live = QELXMLUTILSObject_getFirstChild(parse(kLive));
    QELXMLUTILSObject *update = parse(kUpdate);
    QELXMLUTILSObject *participant = QELXMLUTILSObject_lookUp(live, "D::P1");
    // The participant is made a configuration object. The update does not mention it, so the merge
    // must still be accepted and the object must survive.
    ASSERT_EQ(QELXMLUTILSObject_setUserData(participant, this), 1);
    ASSERT_EQ(QELXMLUTILSUtils_updateObject(live, update, kIgnored, 1), 1) << allLog();

    // The name of the live element wins over "Auto1" in the update, while other attributes such as
    // enabled are taken over.
    EXPECT_STREQ(QELXMLUTILSObject_getName(live), "S");
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(live, "qel_xml_object_update"), nullptr);
    EXPECT_STREQ(textAt(live, {"administration", "domain_id"}), "7");
    // The update gives only domain_id under administration; the sibling that it leaves out is
    // kept.
    EXPECT_STREQ(textAt(live, {"administration", "save_path"}), "/a");
    QELXMLUTILSObject *route = QELXMLUTILSObject_lookUp(live, "D");
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(route, "enabled"), "false");
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(route, "qel_xml_object_update"), nullptr);
    EXPECT_STREQ(textAt(route, {"entity_monitoring", "enabled"}), "true");
    EXPECT_EQ(QELXMLUTILSObject_lookUp(live, "D::P1"), participant); // untouched, same object
    EXPECT_STREQ(textAt(live, {"monitoring", "enabled"}), "true");
    QELXMLUTILSObject *names = QELXMLUTILSObject_getFirstChildWithTag(
        QELXMLUTILSObject_getFirstChildWithTag(
            QELXMLUTILSObject_getFirstChildWithTag(live, "datawriter_qos"), "partition"),
        "name");
    // A list of element entries is replaced as a whole: A and B give way to C and are not extended
    // to A, B, C.
    EXPECT_EQ(childTags(names), std::vector<std::string>{"element"});
    EXPECT_STREQ(textAt(names, {"element"}), "C");
    EXPECT_STREQ(textAt(live, {"datawriter_qos", "history", "depth"}), "1");

    // The new monitoring element is appended at the end, which is why the order has to be restored
    // by sorting.
    EXPECT_EQ(childTags(live), (std::vector<std::string>{"administration", "domain_route",
                                                         "datawriter_qos", "monitoring"}));
    // The tag datawriter_qos is left out on purpose: children whose tag is not listed go behind
    // the listed ones.
    const char *const order[] = {"administration", "monitoring", "domain_route"};
    ASSERT_EQ(QELXMLUTILSUtils_sortChildren(live, order, 3), 1);
    EXPECT_EQ(childTags(live), (std::vector<std::string>{"administration", "monitoring",
                                                         "domain_route", "datawriter_qos"}));
}

TEST_F(UtilsTest, UpdateThatWouldDropAConfigurationObjectChangesNothing) {
    QELXMLUTILSObject *live = QELXMLUTILSObject_getFirstChild(parse(kLive));
    QELXMLUTILSObject *names = QELXMLUTILSObject_getFirstChildWithTag(
        QELXMLUTILSObject_getFirstChildWithTag(
            QELXMLUTILSObject_getFirstChildWithTag(live, "datawriter_qos"), "partition"),
        "name");
    // This marks the entry A. The update would replace the list that contains it and so would drop
    // a configuration object.
    ASSERT_EQ(QELXMLUTILSObject_setUserData(QELXMLUTILSObject_getFirstChild(names), this), 1);
    EXPECT_EQ(QELXMLUTILSUtils_updateObject(live, parse(kUpdate), kIgnored, 1), 0);
    EXPECT_TRUE(logged({"configuration object"})) << allLog();
    // In the update, administration comes before the list that causes the refusal. The old value 1
    // shows that the check is finished before the first change is made.
    EXPECT_STREQ(textAt(live, {"administration", "domain_id"}), "1");
    EXPECT_EQ(QELXMLUTILSObject_getFirstChildWithTag(live, "monitoring"), nullptr);
}

// An attribute whose prefix the target already binds to another namespace cannot be merged:
// the update is refused before anything is changed.
TEST_F(UtilsTest, UpdateWithAClashingPrefixChangesNothing) {
    // The harmless attribute x on the first child comes before the clash on b. A merge that
    // checked as it went along would already have set x by the time it failed.
    QELXMLUTILSObject *live = parse(R"(<r><first/><b xmlns:p="urn:one" p:y="1"/></r>)");
    QELXMLUTILSObject *update = parse(R"(<r><first x="2"/><b xmlns:p="urn:two" p:y="2"/></r>)");
    EXPECT_EQ(QELXMLUTILSUtils_updateObject(live, update, nullptr, 0), 0);
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(QELXMLUTILSObject_getFirstChild(live), "x"), nullptr);
    EXPECT_STREQ(
        QELXMLUTILSObject_getAttribute(QELXMLUTILSObject_getFirstChildWithTag(live, "b"), "p:y"),
        "1");
}

// The update must not be part of the target: merging would free the elements being read.
TEST_F(UtilsTest, UpdateFromWithinTheTargetIsRefused) {
    // The nested elements share one tag, so merging inner into its parent would match inner itself
    // and replace elements that are still being read.
    QELXMLUTILSObject *live = parse("<r><a><a/><a/></a></r>");
    QELXMLUTILSObject *inner = QELXMLUTILSObject_getFirstChild(live);
    EXPECT_EQ(QELXMLUTILSUtils_updateObject(live, inner, nullptr, 0), 0);
    // The opposite direction is refused as well: here the target lies inside the update.
    EXPECT_EQ(QELXMLUTILSUtils_updateObject(inner, live, nullptr, 0), 0);
    EXPECT_EQ(QELXMLUTILSObject_getFirstChild(live), inner);
    EXPECT_EQ(QELXMLUTILSObject_getNextSibling(inner), nullptr);
}

TEST_F(UtilsTest, LooksUpPropertiesInBothForms) {
    // The entries may sit inside a value element or directly under property, and the lookup has to
    // find them in both places.
    QELXMLUTILSObject *wrapped =
        parse("<property><value><element><name>a</name><value>1</value></element>"
              "<element><name>b</name><value>2</value></element></value></property>");
    QELXMLUTILSObject *plain =
        parse("<property><element><name>b</name><value>3</value></element></property>");
    // The lookup returns the whole entry and not its value, so the caller reads the value child
    // from it.
    QELXMLUTILSObject *found = QELXMLUTILSUtils_lookUpProperty(wrapped, "b");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(textAt(found, {"value"}), "2");
    EXPECT_STREQ(textAt(QELXMLUTILSUtils_lookUpProperty(plain, "b"), {"value"}), "3");
    EXPECT_EQ(QELXMLUTILSUtils_lookUpProperty(plain, "a"), nullptr);
}

TEST_F(UtilsTest, TrimsInPlace) {
    // Blanks, tabs, line feeds and carriage returns are removed at both ends, while the blank
    // inside "x y" stays. Text made of blanks alone becomes empty.
    const std::pair<std::string, std::string> cases[] = {
        {"  STDIO \t", "STDIO"}, {"\n\r x y \n", "x y"}, {"   ", ""}, {"", ""}, {"a", "a"}};
    for (const auto &[input, expected] : cases) {
        // Trimming writes into the text, so it works on a copy and the original input stays
        // available for the failure message.
        std::string buffer = input;
        ASSERT_EQ(QELXMLUTILSUtils_trim(buffer.data()), 1);
        // The comparison is made on C strings because trimming shortens the text within the
        // buffer, while the std::string keeps its old size.
        EXPECT_STREQ(buffer.c_str(), expected.c_str()) << "[" << input << "]";
    }
    EXPECT_EQ(QELXMLUTILSUtils_trim(nullptr), 0);
}

} // namespace
} // namespace qel::xml::testing
