/*
 * Pins down how Path cleans up, joins and splits path texts, and how it acts on real files. The
 * text tests compare strings only, while the PathFiles tests work in a temporary directory made
 * anew for each test. Failures come as IllegalOperationError from directory creation and
 * normalize_path, and as ServiceException from copying.
 */
#include "apputils/ServiceException.hpp"
#include "apputils/util/Path.hpp"
#include "dds/core/Exception.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qel::apputils::util::Path;

TEST(Path, NormalisesSeparators) {
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a\\b//c/", "a/b/c"},
        // Every run collapses, whatever its length.
        {"a///b", "a/b"},
        {"a////b", "a/b"},
        {"/x/////y//", "/x/y"},
        {"", ""},
        {"/", "/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Path(c.text).str(), c.expected) << c.text;
    }
}

TEST(Path, AppendSplitAndFileNames) {
    Path empty;
    empty += "file.db";
    EXPECT_EQ(empty.str(), "file.db");
    // The constructor drops the trailing separator and append adds no second one, so "data/" and
    // "/run" make "data/run"; the extension is then joined on as plain text.
    Path base("data/");
    base.append("/run").append_extension(".tmp");
    EXPECT_EQ(base.str(), "data/run.tmp");

    // The leading separator stays with the first part; without it from_splits could not tell
    // "/abs" from "abs".
    EXPECT_EQ(Path("/abs/dir").split(), (std::vector<std::string>{"/abs", "dir"}));
    EXPECT_EQ(Path::from_splits(Path("/abs/dir/f").split()).str(), "/abs/dir/f");
    EXPECT_EQ(Path("rel/dir").split(), (std::vector<std::string>{"rel", "dir"}));

    EXPECT_EQ(Path("d/archive.tar.gz").detect_file_name(false), "archive.tar");
    EXPECT_EQ(Path("d/archive.tar.gz").detect_file_name(true), "archive.tar.gz");
    EXPECT_EQ(Path("d/archive").detect_file_name(false), "archive");
}

class PathFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X characters, so this has to be a
        // writable array.
        char pattern[] = "/tmp/qel_path_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(PathFiles, CreatesDirectoryChainsAndSizes) {
    Path nested(dir_ + "/a/b/c");
    EXPECT_FALSE(nested.exists());
    // The member makes the missing parents a and a/b too; the static function makes one level and
    // throws when the parent is absent.
    nested.create_directory();
    EXPECT_TRUE(nested.exists());
    Path::create_directory(nested.str()); // existing is fine
    EXPECT_THROW(Path::create_directory(dir_ + "/missing/x"), dds::core::IllegalOperationError);

    std::ofstream(dir_ + "/f.bin") << "12345";
    EXPECT_EQ(Path(dir_ + "/f.bin").file_size(), 5u);
    EXPECT_EQ(Path(dir_ + "/none").file_size(), 0u);
}

TEST_F(PathFiles, CopyReportsMissingSourcesAndFailures) {
    const std::string content(100000, 'q');
    std::ofstream(dir_ + "/src.db", std::ios::binary) << content;
    Path(dir_ + "/src.db").copy_to(Path(dir_ + "/dst.db"));
    std::ifstream copied(dir_ + "/dst.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), content);

    // A missing discovery file must not pass for a successful copy.
    EXPECT_THROW(Path(dir_ + "/missing.db").copy_to(Path(dir_ + "/out.db")),
                 qel::apputils::ServiceException);
    // A refused copy must not leave an empty destination behind either.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.db"));
    EXPECT_THROW(Path(dir_ + "/src.db").copy_to(Path(dir_ + "/no/such/dir/out.db")),
                 qel::apputils::ServiceException);
}

TEST(Path, NormalizePathResolvesDotsOrThrows) {
    // Two of the three ".." use up b and a; the third stays at the root.
    EXPECT_EQ(qel::apputils::util::normalize_path("/a/b/../../../xml/F.xml"), "/xml/F.xml");
    EXPECT_EQ(qel::apputils::util::normalize_path("/opt/bin/../../resource/xml/F.xml"),
              "/resource/xml/F.xml");
    try {
        qel::apputils::util::normalize_path("");
        FAIL();
    } catch (const dds::core::IllegalOperationError &e) {
        EXPECT_STREQ(e.what(), "!normalize path \n");
    }
}
