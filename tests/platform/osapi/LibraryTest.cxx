/*
 * Checks how a plain library name becomes a platform file name, and the path from opening a
 * library through symbol lookup and a call to closing it. The real library comes from the build as
 * QEL_OSAPI_TEST_LIBRARY and exports a function that returns 42. Failures are seen as a null or
 * false result, and for a missing file also in the captured log.
 */
#include "osapi/Library.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Library, FullSharedLibraryName) {
    // The prefix goes before the last path component, not before the whole path, so the directory
    // part stays as it was.
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"foo", "libfoo.so"},
        {"qelrsjniadapter", "libqelrsjniadapter.so"},
        {"dir/foo", "dir/libfoo.so"},
        {"/abs/dir/foo", "/abs/dir/libfoo.so"},
    };
    for (const auto &c : cases) {
        char out[64];
        ASSERT_TRUE(QELOsapiLibrary_getFullSharedLibraryName(out, sizeof(out), c.name)) << c.name;
        EXPECT_STREQ(c.expected, out);
    }
    char small[9]; // "libfoo.so" needs 10 bytes
    EXPECT_FALSE(QELOsapiLibrary_getFullSharedLibraryName(small, sizeof(small), "foo"));
    char out[64];
    EXPECT_FALSE(QELOsapiLibrary_getFullSharedLibraryName(out, sizeof(out), ""));
    EXPECT_FALSE(QELOsapiLibrary_getFullSharedLibraryName(out, sizeof(out), nullptr));
}

TEST(Library, OpenLookUpCallAndClose) {
    QELOsapiLibrary *library =
        QELOsapiLibrary_open(QEL_OSAPI_TEST_LIBRARY, QEL_OSAPI_LIBRARY_RTLD_NOW);
    ASSERT_NE(nullptr, library);
    using Answer = int (*)(void);
    // The cast is unchecked: Answer must match the C declaration in the library. The address is
    // usable only until the library is closed, so the call comes first.
    Answer answer = reinterpret_cast<Answer>(
        QELOsapiLibrary_getSymbolAddress(library, "qelOsapiTestLibrary_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    // An unknown symbol gives null and leaves the library open, as the successful close after it
    // shows.
    EXPECT_EQ(nullptr, QELOsapiLibrary_getSymbolAddress(library, "qelOsapiTestLibrary_missing"));
    EXPECT_TRUE(QELOsapiLibrary_close(library));
    EXPECT_FALSE(QELOsapiLibrary_close(nullptr));
}

TEST(Library, MissingLibraryLogsTheLoaderReason) {
    qel::testing::LogCapture log;
    EXPECT_EQ(nullptr, QELOsapiLibrary_open("/nonexistent/libqelNoSuchLibrary.so",
                                            QEL_OSAPI_LIBRARY_RTLD_NOW));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("libqelNoSuchLibrary.so")) << text;
    EXPECT_NE(std::string::npos, text.find("No such file")) << text;
    EXPECT_EQ(nullptr, QELOsapiLibrary_open(nullptr, QEL_OSAPI_LIBRARY_RTLD_NOW));
}

} // namespace
