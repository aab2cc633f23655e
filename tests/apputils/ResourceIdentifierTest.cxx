/*
 * Checks that a resource identifier can go from text to elements and back without loss. An
 * identifier is a run of kind and name pairs with an optional custom method after a colon; parse
 * fills it from text, add and append build it piece by piece, cursors walk it, and to_string
 * writes it out again. The last test goes one step further and derives monitoring GUIDs from
 * identifiers, compared with those of the C functions.
 */
#include "apputils/ResourceIdentifier.hpp"
#include "apputils/MonitoringSupport.h"
#include "apputils/ServiceException.hpp"
#include "apputils/monitoring/MonitoringSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using qel::apputils::RelativeResource;
using qel::apputils::ResourceIdentifier;
using qel::apputils::ServiceException;
using Elements = std::vector<std::pair<std::string, std::string>>;

namespace {

Elements elementsOf(const ResourceIdentifier &id) {
    Elements elements;
    for (RelativeResource it = id.begin(); it != id.end(); ++it) {
        elements.emplace_back(it.kind(), it.name());
    }
    return elements;
}

// parse works on an existing object and throws ServiceException when it refuses the text.
ResourceIdentifier parsed(const std::string &text) {
    ResourceIdentifier id;
    id.parse(text);
    return id;
}

} // namespace

TEST(ResourceIdentifier, ParsesTextsIntoElementsMethodAndKindsAndFormatsThemBack) {
    struct Case {
        std::string text;
        Elements elements;
        std::string method;
        // The kinds alone, joined in order with the names left out: "/a/b/" has the kinds a and
        // "", which gives "/a/".
        std::string fullyQualifiedKind;
        // May differ from the input: quotes are written only where the content needs them, as in
        // the method do/it, and a trailing separator that only adds an empty name is dropped.
        std::string formatted;
    };
    // Parts alternate between kind and name, and a missing last name is empty. So
    // "/routing_services//state/" is routing_services with no name, then state with no name, while
    // "/a/b/" begins a second element whose kind is empty.
    const std::vector<Case> cases = {
        {"", {}, "", "", ""},
        {"/", {{"", ""}}, "", "/", "/"},
        {"/recording_services/rec1/storage/sqlite",
         {{"recording_services", "rec1"}, {"storage", "sqlite"}},
         "",
         "/recording_services/storage",
         "/recording_services/rec1/storage/sqlite"},
        {"/recording_services/rec1/state",
         {{"recording_services", "rec1"}, {"state", ""}},
         "",
         "/recording_services/state",
         "/recording_services/rec1/state"},
        {"/routing_services//state/",
         {{"routing_services", ""}, {"state", ""}},
         "",
         "/routing_services/state",
         "/routing_services//state"},
        {"/a/b/", {{"a", "b"}, {"", ""}}, "", "/a/", "/a/b/"},
        {"/storage/sqlite:rollover",
         {{"storage", "sqlite"}},
         "rollover",
         "/storage",
         "/storage/sqlite:rollover"},
        {"/recording_services:flush",
         {{"recording_services", ""}},
         "flush",
         "/recording_services",
         "/recording_services:flush"},
        {"/sessions/\"a/b::c\"", {{"sessions", "a/b::c"}}, "", "/sessions", "/sessions/\"a/b::c\""},
        {"/topics/\"say \"\"hi\"\"\"",
         {{"topics", "say \"hi\""}},
         "",
         "/topics",
         "/topics/\"say \"\"hi\"\"\""},
        {"/\"plain\"/\"name\":\"do/it\"",
         {{"plain", "name"}},
         "do/it",
         "/plain",
         "/plain/name:\"do/it\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ResourceIdentifier id = parsed(c.text);
        EXPECT_EQ(elementsOf(id), c.elements);
        EXPECT_EQ(id.custom_method(), c.method);
        EXPECT_EQ(id.fully_qualified_kind(), c.fullyQualifiedKind);
        EXPECT_EQ(qel::apputils::to_string(id), c.formatted);
        // The formatted text is read back as the same identifier.
        const ResourceIdentifier again = parsed(c.formatted);
        EXPECT_EQ(elementsOf(again), c.elements);
        EXPECT_EQ(again.custom_method(), c.method);
    }
}

TEST(ResourceIdentifier, RefusesMalformedTextsAndKeepsWhatItHeld) {
    const std::vector<std::string> malformed = {
        "recording_services/rec1", // no leading separator
        "/a/\"unterminated",       // quote never closed
        "/a/b\"c",                 // a quote inside a bare name
        "/a/\"x\"y",               // text after a closing quote
        "/a:m/b",                  // a method before the last element
        "/a/b:",                   // an empty method
        "/a/b:m:n",                // text after the method
        ":m",                      // a method without elements
    };
    // One identifier, holding elements and a method, goes through the whole list, so a parse that
    // clears or half fills it before failing would show in the check after the catch.
    ResourceIdentifier id = parsed("/recording_services/rec1:flush");
    for (const std::string &text : malformed) {
        SCOPED_TRACE(text);
        try {
            id.parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const ServiceException &e) {
            EXPECT_EQ(std::string(e.what()),
                      "parse:malformed resource identifier '" + text + "'\n");
        }
        EXPECT_EQ(qel::apputils::to_string(id), "/recording_services/rec1:flush");
    }
}

TEST(ResourceIdentifier, BuiltElementsOfAnyTextFormatAndParseBack) {
    // The texts use characters that have a role in the syntax, and empty parts. The last two
    // elements format as /"odd""kind"///n, where an empty name and an empty kind each leave just
    // their separator.
    const Elements elements = {
        {"recording_services", "rec 1"}, {"sessions", "a/b"}, {"topic_groups", "X::Y"},
        {"topics", "\"quoted\""},        {"odd\"kind", ""},   {"", "n"}};
    ResourceIdentifier id;
    for (const auto &[kind, name] : elements) {
        // add takes the raw text; quoting happens only when the identifier is written out.
        id.add(kind, name);
    }
    EXPECT_EQ(elementsOf(id), elements);
    EXPECT_EQ(elementsOf(parsed(qel::apputils::to_string(id))), elements);
    std::ostringstream out;
    out << id;
    EXPECT_EQ(out.str(), qel::apputils::to_string(id));
}

TEST(ResourceIdentifier, CursorsCopiesAndAppends) {
    ResourceIdentifier empty;
    // With no elements begin, last and end coincide, and reading a name there gives "" instead of
    // failing.
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(empty.last(), empty.end());
    EXPECT_EQ(empty.begin().name(), "");

    ResourceIdentifier id("recording_services", "rec1");
    id.add("storage", "sqlite");
    EXPECT_EQ(id.last().kind(), "storage");
    EXPECT_EQ(id.last().name(), "sqlite");
    RelativeResource it = id.begin();
    ++it;
    EXPECT_EQ(it, id.last());
    ++it;
    EXPECT_EQ(it, id.end());

    // A copy is equal in every part, the custom method included.
    const ResourceIdentifier withMethod = parsed("/storage/sqlite:rollover");
    const ResourceIdentifier copy(withMethod);
    EXPECT_EQ(qel::apputils::to_string(copy), "/storage/sqlite:rollover");
    EXPECT_EQ(copy.custom_method(), "rollover");

    // Appending adds the elements only, also to itself.
    ResourceIdentifier service("recording_services", "rec1");
    service += withMethod;
    EXPECT_EQ(qel::apputils::to_string(service), "/recording_services/rec1/storage/sqlite");
    // The source grows while it is being read: the two elements present at the call must be copied
    // once, giving four, without running on into the new ones.
    service.append(service);
    EXPECT_EQ(service.fully_qualified_kind(),
              "/recording_services/storage/recording_services/storage");

    ResourceIdentifier relative;
    // A cursor adds the element it stands on, without those before it.
    relative.add(id.last());
    EXPECT_EQ(qel::apputils::to_string(relative), "/storage/sqlite");
}

TEST(MonitoringGuids, AreThoseOfThePlatformForTheIdentifierText) {
    using qel::apputils::monitoring::ResourceGuid;
    ResourceGuid application;
    qel::apputils::monitoring::compute_application_guid(application, "recorder");
    ResourceGuid expectedApplication;
    ASSERT_TRUE(APPUTILSMonitoringSupport_compute_application_guid(
        expectedApplication.value().data(), "recorder"));
    EXPECT_EQ(application, expectedApplication);

    ResourceGuid session;
    // The C++ function takes the parsed identifier and the C function the text, so the two GUIDs
    // agree only if the identifier stands for exactly that text.
    qel::apputils::monitoring::compute_object_id(session, application,
                                                 parsed("/recording_services/rec1/sessions/s1"));
    ResourceGuid expectedSession;
    ASSERT_TRUE(APPUTILSMonitoringSupport_compute_resource_guid(
        expectedSession.value().data(), application.value().data(),
        "/recording_services/rec1/sessions/s1"));
    EXPECT_EQ(session, expectedSession);

    ResourceGuid other;
    qel::apputils::monitoring::compute_object_id(other, application,
                                                 parsed("/recording_services/rec1/sessions/s2"));
    EXPECT_NE(session, other);
}
