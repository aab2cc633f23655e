/*
 * Parses small XML documents of type definitions and checks either the type codes they yield or
 * the failure they cause. Each test hands text to the parser, which fills the shared root_, and
 * accepted documents are then examined by looking up a qualified name under the types element and
 * asking for its type code. Rejected documents must return an error and leave root_ null, and in
 * most cases the captured log must also hold a telling message. The root belongs to the fixture,
 * so a test that parses again after a success has to free the old tree and reset root_ first.
 */
#include "ddsxml/XmlParser.h"

#include "LogCapture.hpp"
#include "xtypes/TypeCode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TypesXmlTest : public ::testing::Test {
protected:
    void SetUp() override { parser_ = DDS_XMLParser_new(); }
    // The tree is freed while its parser still exists, because the parser is an argument of that
    // call. After the failing tests root_ is null here.
    void TearDown() override {
        DDS_XMLParser_free_dom(parser_, root_);
        DDS_XMLParser_delete(parser_);
    }
    // Takes the fully qualified name, such as "M::Shape". A null result means that the types
    // element, the definition or its type code is absent, so callers assert on it before using the
    // result.
    const DDS_TypeCode *type(const char *name) {
        DDS_XMLObject *types = DDS_XMLObject_get_first_child_with_tag(root_, "types");
        DDS_XMLObject *object = types != nullptr ? DDS_XMLObject_lookup(types, name) : nullptr;
        return object != nullptr ? DDS_XMLTypeCode_get_dds_typecode(object, nullptr) : nullptr;
    }

    qel::testing::LogCapture log_{0x3};
    DDS_XMLParser *parser_ = nullptr;
    DDS_XMLObject *root_ = nullptr;
};

TEST_F(TypesXmlTest, DefinitionsBecomeTypeCodes) {
    ASSERT_EQ(DDS_XMLParser_parse_string(parser_, &root_, R"(<dds><types>
      <module name="M">
        <enum name="Color"><enumerator name="RED"/><enumerator name="BLUE" value="5"/><enumerator name="GREEN"/></enum>
        <typedef name="Name" type="string" stringMaxLength="16"/>
        <struct name="Base"><member name="id" type="long" key="true"/></struct>
        <struct name="Shape" baseType="Base" extensibility="final">
          <member name="color" type="nonBasic" nonBasicTypeName="Color"/>
          <member name="label" type="nonBasic" nonBasicTypeName="M::Name" optional="true"/>
          <member name="points" type="int32" sequenceMaxLength="10" arrayDimensions="2,3"/>
          <member name="tags" type="string" sequenceMaxLength="-1"/>
        </struct>
        <union name="U"><discriminator type="nonBasic" nonBasicTypeName="Color"/>
          <case><caseDiscriminator value="RED"/><member name="a" type="long"/></case>
          <case><caseDiscriminator value="default"/><member name="b" type="double"/></case>
        </union>
      </module>
      <module name="M"><struct name="Later"><member name="s" type="nonBasic" nonBasicTypeName="Shape"/></struct></module>
    </types></dds>)"),
              DDS_RETCODE_OK)
        << log_.text();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *shape = type("M::Shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(DDS_TypeCode_kind(shape, &ex), DDS_TK_STRUCT);
    EXPECT_STREQ(DDS_TypeCode_name(shape, &ex), "M::Shape");
    EXPECT_EQ(DDS_TypeCode_extensibility_kind(shape, &ex), DDS_FINAL_EXTENSIBILITY);
    // Only the members Shape declares itself are counted. The inherited id is reached through the
    // base type, so label has index 1 and points index 2 below.
    EXPECT_EQ(DDS_TypeCode_member_count(shape, &ex), 4u);
    EXPECT_NE(DDS_TypeCode_concrete_base_type(shape, &ex), nullptr);
    EXPECT_TRUE(DDS_TypeCode_is_member_optional(shape, 1, &ex));
    const DDS_TypeCode *points = DDS_TypeCode_member_type(shape, 2, &ex);
    // With both a sequence bound and dimensions given, the array is the outer type: points is a 2
    // by 3 array whose elements are sequences of at most 10 integers.
    EXPECT_EQ(DDS_TypeCode_kind(points, &ex), DDS_TK_ARRAY);
    EXPECT_EQ(DDS_TypeCode_array_dimension_count(points, &ex), 2u);
    EXPECT_EQ(DDS_TypeCode_kind(DDS_TypeCode_content_type(points, &ex), &ex), DDS_TK_SEQUENCE);
    const DDS_TypeCode *color = type("M::Color");
    ASSERT_NE(color, nullptr);
    // An enumerator without a value takes the previous one plus one: RED is 0, BLUE is set to 5,
    // so GREEN at index 2 becomes 6.
    EXPECT_EQ(DDS_TypeCode_member_ordinal(color, 2, &ex), 6);
    const DDS_TypeCode *u = type("M::U");
    ASSERT_NE(u, nullptr);
    // The label is written as RED in the XML but stored as that enumerator's ordinal, 0.
    EXPECT_EQ(DDS_TypeCode_member_label(u, 0, 0, &ex), 0);
    EXPECT_EQ(DDS_TypeCode_default_index(u, &ex), 1);
    // Later sits in a second module element also named M and refers to Shape from the first, so
    // both blocks must share one scope.
    EXPECT_NE(type("M::Later"), nullptr);
    DDS_XMLObject *types = DDS_XMLObject_get_first_child_with_tag(root_, "types");
    // The lookup finds modules as well as types, and this predicate tells them apart.
    EXPECT_FALSE(DDS_XMLObject_is_type_definition(DDS_XMLObject_lookup(types, "M")));
    EXPECT_TRUE(DDS_XMLObject_is_type_definition(DDS_XMLObject_lookup(types, "M::U")));
}

TEST_F(TypesXmlTest, BadDefinitionsFailTheParseWithTheirLine) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"<dds><types>\n<struct name=\"S\">\n<member name=\"x\" "
         "type=\"Nope\"/></struct></types></dds>",
         "(string):3: type \"Nope\" not found"},
        {"<dds><types>\n<struct name=\"S\">\n<member name=\"x\" type=\"string\" "
         "stringMaxLength=\"ten\"/>"
         "</struct></types></dds>",
         "bad stringMaxLength ten"},
        {"<dds><types>\n<struct name=\"S\"><member name=\"x\" type=\"nonBasic\" "
         "nonBasicTypeName=\"S\"/>"
         "</struct></types></dds>",
         "refers to itself"},
        {"<dds><types>\n<struct name=\"S\"/>\n<enum name=\"S\"/></types></dds>",
         "(string):3: <enum> \"S\" already exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a message left by an earlier case could satisfy the check for the current
        // one.
        log_.clear();
        EXPECT_EQ(DDS_XMLParser_parse_string(parser_, &root_, c.text), DDS_RETCODE_ERROR);
        EXPECT_TRUE(log_.contains(c.expected)) << log_.text();
        EXPECT_EQ(root_, nullptr);
    }
}

TEST_F(TypesXmlTest, EnumeratorValuesStayWithinLong) {
    ASSERT_EQ(DDS_XMLParser_parse_string(parser_, &root_, R"(<dds><types>
      <enum name="E"><enumerator name="ONE" value="1"/><enumerator name="TOP" value="2147483647"/></enum>
    </types></dds>)"),
              DDS_RETCODE_OK)
        << log_.text();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    ASSERT_NE(type("E"), nullptr);
    EXPECT_EQ(DDS_TypeCode_member_ordinal(type("E"), 1, &ex), 2147483647);
    // The first tree has to go before root_ is reused. Resetting the pointer keeps TearDown from
    // freeing it twice and lets the null check after the next parse mean something.
    DDS_XMLParser_free_dom(parser_, root_);
    root_ = nullptr;
    // The implicit value after the largest one does not exist.
    EXPECT_EQ(DDS_XMLParser_parse_string(parser_, &root_, R"(<dds><types>
      <enum name="E"><enumerator name="TOP" value="2147483647"/><enumerator name="NEXT"/></enum>
    </types></dds>)"),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(root_, nullptr);
}

// Type definitions are hostile input: a long chain of references must not exhaust the stack,
// and types nested by reference must not expand into an enormous type code.
TEST_F(TypesXmlTest, HugeTypeExpansionsAreRefused) {
    std::string chain = "<dds><types>";
    const int length = 50000;
    // T0 refers to T1, T1 to T2 and so on up to T50000, which is a plain long. The chain therefore
    // ends and is no cycle; its length is the only thing unusual about it.
    for (int i = 0; i < length; ++i) {
        chain += "<typedef name=\"T" + std::to_string(i) +
                 "\" type=\"nonBasic\" nonBasicTypeName=\"T" + std::to_string(i + 1) + "\"/>";
    }
    chain += "<typedef name=\"T" + std::to_string(length) + "\" type=\"long\"/></types></dds>";
    EXPECT_EQ(DDS_XMLParser_parse_string(parser_, &root_, chain.c_str()), DDS_RETCODE_ERROR);
    EXPECT_EQ(root_, nullptr);

    // Ten levels of ten members each would be 10^10 members once expanded.
    std::string bomb =
        "<dds><types><struct name=\"S0\"><member name=\"v\" type=\"long\"/></struct>";
    // Each level holds ten members of the level below, so S1 expands to 10 values, S2 to 100 and
    // S10 to 10^10, while the text itself has only about a hundred member elements.
    for (int level = 1; level <= 10; ++level) {
        bomb += "<struct name=\"S" + std::to_string(level) + "\">";
        for (int m = 0; m < 10; ++m) {
            bomb += "<member name=\"m" + std::to_string(m) +
                    "\" type=\"nonBasic\" nonBasicTypeName=\"S" + std::to_string(level - 1) +
                    "\"/>";
        }
        bomb += "</struct>";
    }
    bomb += "</types></dds>";
    // Drops whatever the chain logged, so that "too large" can only come from the second document.
    log_.clear();
    EXPECT_EQ(DDS_XMLParser_parse_string(parser_, &root_, bomb.c_str()), DDS_RETCODE_ERROR);
    EXPECT_EQ(root_, nullptr);
    EXPECT_TRUE(log_.contains("too large")) << log_.text();
}

} // namespace
