/*
 * The tests cover path, file, environment, text, number and host helpers that write into buffers
 * supplied by the caller. Most of the buffer tests work at the exact limit: the longest result
 * that fits together with its terminator, then one that does not. Text that does not fit is
 * refused with false or a null pointer rather than cut short. TempDir and writeFile provide real
 * files, and LogCapture lets two tests check that a refusal names the offending path or variable.
 */
#include "osapi/Utility.h"
#include "osapi/Host.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    // mkdtemp replaces the trailing X characters in place and creates the directory, so it needs a
    // writable string and not a literal. The name it returns points into pattern and is copied
    // into path_ before pattern goes away.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qel_osapi_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // The removal is recursive, so tests can leave their files behind.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

void writeFile(const fs::path &path, const std::string &content) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the content is on disk before the caller reads it back.
    std::ofstream(path, std::ios::binary) << content;
}

TEST(NormalizePath, LexicalCases) {
    // The test creates none of these paths, so the results rest on the text alone. A ".." at the
    // root is dropped, while one that a relative path cannot cancel is kept: in "../a/./../../b"
    // the "a" is cancelled and two ".." remain. A relative path that cancels out entirely becomes
    // "." and not an empty string.
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a//b///c/", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"/", "/"},
        {"//", "/"},
        {"a/b/../c", "a/c"},
        {"./a", "a"},
        {"a/..", "."},
        {".", "."},
        {"../a/./../../b", "../../b"},
        {"exe/dir/../../xml/QEL_ROUTING_SERVICE.xml", "xml/QEL_ROUTING_SERVICE.xml"},
        {"/opt/bin/../../../xml/f.xml", "/xml/f.xml"},
    };
    for (const auto &c : cases) {
        char out[128];
        ASSERT_TRUE(QELOsapiUtility_normalizePath(out, sizeof(out), c.path)) << c.path;
        EXPECT_STREQ(c.expected, out) << c.path;
    }
}

TEST(NormalizePath, RefusesEmptyAndTooLong) {
    // Declared before the calls so that the messages they log can be read at the end.
    qel::testing::LogCapture log;
    char out[8];
    EXPECT_FALSE(QELOsapiUtility_normalizePath(out, sizeof(out), ""));
    EXPECT_FALSE(QELOsapiUtility_normalizePath(out, sizeof(out), nullptr));
    // Nine characters and a terminator need 10 bytes, and out has 8.
    EXPECT_FALSE(QELOsapiUtility_normalizePath(out, sizeof(out), "/abcdefgh"));
    EXPECT_STREQ("", out);
    // The input has 15 characters, but the limit applies to the normalized result: "/abcdef" and
    // its terminator fill the 8 bytes exactly.
    EXPECT_TRUE(QELOsapiUtility_normalizePath(out, sizeof(out), "/abc/../abcdef/")); // fits
    EXPECT_STREQ("/abcdef", out);
    EXPECT_NE(std::string::npos, log.text().find("/abcdefgh")) << log.text();
}

TEST(Utility, SelfAndCurrentDirectory) {
    char self[PATH_MAX];
    ASSERT_TRUE(QELOsapiUtility_getSelfDirectoryPath(self, sizeof(self)));
    // Both sides are made canonical so that symbolic links or a trailing slash in the configured
    // directory do not cause a mismatch.
    EXPECT_EQ(fs::canonical(QEL_OSAPI_TEST_BINARY_DIR), fs::canonical(self));
    // Room for one character and the terminator, too little for the directories used here.
    char small[2];
    EXPECT_FALSE(QELOsapiUtility_getSelfDirectoryPath(small, sizeof(small)));

    char cwd[PATH_MAX];
    ASSERT_TRUE(QELOsapiUtility_getCurrentDirectory(cwd, sizeof(cwd)));
    EXPECT_EQ(fs::current_path(), fs::path(cwd));
    EXPECT_FALSE(QELOsapiUtility_getCurrentDirectory(small, sizeof(small)));
}

TEST(Utility, FileExistsAndRemove) {
    TempDir dir;
    const fs::path file = dir.path() / "present.txt";
    writeFile(file, "x");
    EXPECT_TRUE(QELOsapiFile_exists(file.c_str()));
    EXPECT_FALSE(QELOsapiFile_exists(dir.path().c_str())) << "a directory is not a file";
    EXPECT_FALSE(QELOsapiFile_exists((dir.path() / "absent").c_str()));
    EXPECT_FALSE(QELOsapiFile_exists(nullptr));
    EXPECT_TRUE(QELOsapiFile_remove(file.c_str()));
    EXPECT_FALSE(QELOsapiFile_exists(file.c_str()));
    EXPECT_FALSE(QELOsapiFile_remove(file.c_str()));
    // errno comes from the failed removal just above, so no call that could change it may be put
    // between the two.
    EXPECT_EQ(ENOENT, errno);
}

TEST(Utility, EnvironmentVariableOrFile) {
    char out[QEL_OSAPI_ENV_VALUE_MAX];
    ASSERT_EQ(0, setenv("QEL_OSAPI_TEST_VARIABLE", "some value", 1));
    // The last argument chooses the source: 0 takes the third argument as a variable name, 1 as a
    // file path. Success returns the caller's own buffer, and a missing source returns null.
    EXPECT_EQ(out, QELOsapi_envVarOrFileGet(out, sizeof(out), "QEL_OSAPI_TEST_VARIABLE", 0));
    EXPECT_STREQ("some value", out);
    EXPECT_STREQ("some value", QELOsapi_envVarGet("QEL_OSAPI_TEST_VARIABLE"));
    unsetenv("QEL_OSAPI_TEST_VARIABLE");
    EXPECT_EQ(nullptr, QELOsapi_envVarOrFileGet(out, sizeof(out), "QEL_OSAPI_TEST_VARIABLE", 0));
    EXPECT_EQ(nullptr, QELOsapi_envVarGet("QEL_OSAPI_TEST_VARIABLE"));

    TempDir dir;
    const fs::path file = dir.path() / "value.txt";
    // The longest value that fits: with its terminator it fills out exactly. The next test uses
    // one character more and expects a refusal.
    const std::string largest(QEL_OSAPI_ENV_VALUE_MAX - 1, 'v');
    writeFile(file, largest);
    ASSERT_EQ(out, QELOsapi_envVarOrFileGet(out, sizeof(out), file.c_str(), 1));
    EXPECT_EQ(largest, std::string(out));
    EXPECT_EQ(nullptr,
              QELOsapi_envVarOrFileGet(out, sizeof(out), (dir.path() / "absent").c_str(), 1));
}

TEST(Utility, ValuesThatDoNotFitAreRefusedNotCut) {
    qel::testing::LogCapture log;
    char out[QEL_OSAPI_ENV_VALUE_MAX];
    TempDir dir;
    const fs::path file = dir.path() / "long.txt";
    writeFile(file, std::string(QEL_OSAPI_ENV_VALUE_MAX, 'v'));
    EXPECT_EQ(nullptr, QELOsapi_envVarOrFileGet(out, sizeof(out), file.c_str(), 1));

    ASSERT_EQ(0, setenv("QEL_OSAPI_TEST_LONG", "0123456789", 1));
    // The value has 10 characters and needs 11 bytes, so the buffer is short by the terminator
    // alone.
    char small[10];
    EXPECT_EQ(nullptr, QELOsapi_envVarOrFileGet(small, sizeof(small), "QEL_OSAPI_TEST_LONG", 0));
    unsetenv("QEL_OSAPI_TEST_LONG");
    EXPECT_NE(std::string::npos, log.text().find("QEL_OSAPI_TEST_LONG")) << log.text();
}

// The failures differ in what they leave behind. A refused copy or format empties the buffer,
// while a refused append keeps the text already there. The append steps build on the "abc" copied
// before them, so their order matters.
TEST(Utility, BoundedStrings) {
    char out[8];
    EXPECT_TRUE(QELOsapiUtility_strcpy(out, sizeof(out), "1234567"));
    EXPECT_STREQ("1234567", out);
    EXPECT_FALSE(QELOsapiUtility_strcpy(out, sizeof(out), "12345678"));
    EXPECT_STREQ("", out);

    EXPECT_TRUE(QELOsapiUtility_strcpy(out, sizeof(out), "abc"));
    EXPECT_TRUE(QELOsapiUtility_strcat(out, sizeof(out), "defg"));
    EXPECT_STREQ("abcdefg", out);
    EXPECT_FALSE(QELOsapiUtility_strcat(out, sizeof(out), "h"));
    EXPECT_STREQ("abcdefg", out);

    EXPECT_TRUE(QELOsapiUtility_snprintf(out, sizeof(out), "%s_%d", "ab", 1234));
    EXPECT_STREQ("ab_1234", out);
    EXPECT_FALSE(QELOsapiUtility_snprintf(out, sizeof(out), "%s_%d", "ab", 12345));
    EXPECT_STREQ("", out);
}

TEST(Utility, WholeTextNumbers) {
    long l = 0;
    long long ll = 0;
    double d = 0;
    EXPECT_TRUE(QELOsapiUtility_strtol("-42", &l));
    EXPECT_EQ(-42, l);
    EXPECT_TRUE(QELOsapiUtility_strtoll("9223372036854775807", &ll));
    EXPECT_EQ(LLONG_MAX, ll);
    EXPECT_TRUE(QELOsapiUtility_strtod("2.5e3", &d));
    EXPECT_EQ(2500.0, d);
    // Unlike C strtoll, these helpers refuse leading spaces and unread trailing text. "0x10" is
    // refused because only decimal digits count, and the last entry is LLONG_MAX + 1, out of range
    // for both types.
    for (const char *bad : {"", " 1", "1 ", "12abc", "abc", "0x10", "9223372036854775808"}) {
        EXPECT_FALSE(QELOsapiUtility_strtoll(bad, &ll)) << '"' << bad << '"';
        EXPECT_FALSE(QELOsapiUtility_strtol(bad, &l)) << '"' << bad << '"';
    }
    // C strtod accepts "inf" and "nan", but here they are refused. "1e999" is too large for a
    // double.
    for (const char *bad : {"", "1.5x", "inf", "nan", "1e999", " 1"}) {
        EXPECT_FALSE(QELOsapiUtility_strtod(bad, &d)) << '"' << bad << '"';
    }
    EXPECT_FALSE(QELOsapiUtility_strtol(nullptr, &l));
}

TEST(Utility, PointerTextRoundTrip) {
    int object = 0;
    for (void *pointer : {static_cast<void *>(&object), static_cast<void *>(nullptr)}) {
        char text[31];
        std::snprintf(text, sizeof(text), "%p", pointer);
        // Starts as neither of the two expected pointers, so a call that returns true without
        // writing its result is caught, for the null pointer too.
        void *back = reinterpret_cast<void *>(1);
        ASSERT_TRUE(QELOsapiUtility_strtoptr(text, &back)) << text;
        EXPECT_EQ(pointer, back);
    }
    void *back = nullptr;
    // The C integer parsers would take a minus sign and wrap the value round. A pointer text with
    // a sign is refused.
    EXPECT_FALSE(QELOsapiUtility_strtoptr("0xzz", &back));
    EXPECT_FALSE(QELOsapiUtility_strtoptr("-0x10", &back));
}

TEST(Utility, RandomRangeStaysInBounds) {
    bool seenLow = false;
    bool seenHigh = false;
    // Both ends belong to the range. With four possible values, the chance that 2000 even draws
    // miss one end is about 0.75^2000, practically zero.
    for (int i = 0; i < 2000; ++i) {
        const int value = QELOsapiUtility_randRange(0, 3);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 3);
        seenLow |= value == 0;
        seenHigh |= value == 3;
    }
    EXPECT_TRUE(seenLow && seenHigh);
    EXPECT_EQ(5, QELOsapiUtility_randRange(5, 5));
    // Bounds given in the wrong order still describe the range from 1 to 10.
    const int swapped = QELOsapiUtility_randRange(10, 1);
    EXPECT_TRUE(swapped >= 1 && swapped <= 10);
}

TEST(Utility, Int32PlusNSaturates) {
    EXPECT_EQ(5, QELOsapiUtility_int32PlusN(4, 1));
    EXPECT_EQ(INT32_MAX, QELOsapiUtility_int32PlusN(INT32_MAX, 1));
    EXPECT_EQ(INT32_MIN, QELOsapiUtility_int32PlusN(INT32_MIN, -1));
}

TEST(Utility, LocalTime) {
    // One time value feeds both conversions, so an hour or day that changes during the test cannot
    // make them differ.
    const time_t now = std::time(nullptr);
    struct tm expected;
    ASSERT_NE(nullptr, localtime_r(&now, &expected));
    struct tm local;
    ASSERT_EQ(&local, QELOsapiUtility_localtime(&now, &local));
    EXPECT_EQ(expected.tm_hour, local.tm_hour);
    EXPECT_EQ(expected.tm_yday, local.tm_yday);
    EXPECT_EQ(nullptr, QELOsapiUtility_localtime(nullptr, &local));
}

TEST(Host, IdentityIsStable) {
    char name[QEL_OSAPI_HOST_NAME_MAX];
    ASSERT_TRUE(QELOsapiHost_getHostName(name, sizeof(name)));
    // gethostname need not terminate a name that it had to cut, and the extra byte leaves room
    // beyond the longest name the helper can return.
    char expected[QEL_OSAPI_HOST_NAME_MAX + 1];
    ASSERT_EQ(0, gethostname(expected, sizeof(expected)));
    EXPECT_STREQ(expected, name);
    // One byte holds only a terminator, so a host name cannot fit.
    char small[1];
    EXPECT_FALSE(QELOsapiHost_getHostName(small, sizeof(small)));

    EXPECT_EQ(QELOsapiHost_getId(), QELOsapiHost_getId());
    EXPECT_EQ(static_cast<uint64_t>(getpid()), QELOsapiProcess_getId());
    char user[64];
    EXPECT_TRUE(QELOsapiHost_getUserName(user, sizeof(user)));
    EXPECT_STRNE("", QELOsapiHost_getTargetName());
}

} // namespace
