// Date, time and timestamp parameters of the name expressions, and the search for a free
// execution directory under each overwrite policy.
#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/storage/filesets/ExpressionParser.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

using qel::recording::config::OverwritePolicyKind;
using qel::recording::storage::filesets::ExpressionParser;
using qel::testing::error_of;

namespace {

class Workspace {
public:
    Workspace() {
        char pattern[] = "/tmp/qel_workspace_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~Workspace() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(NameExpression, TimeParameters) {
    const struct {
        const char *expression;
        const char *pattern;
    } cases[] = {
        {"run_%c%", "run_[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} T[0-9]{6} [0-9]{4}"},
        {"%F%.db", "[0-9]{4}-[0-9]{2}-[0-9]{2}\\.db"},
        {"at%T%", "atT[0-9]{6}"},
        {"%ts%", "[0-9]{10,}"},
        {"%F%_%T%_%auto:2%", "[0-9]{4}-[0-9]{2}-[0-9]{2}_T[0-9]{6}_2"},
        {"%TS%", "%TS%"},
    };
    for (const auto &c : cases) {
        ExpressionParser parser(c.expression, false);
        EXPECT_TRUE(std::regex_match(parser.substitute(), std::regex(c.pattern))) << c.expression;
    }
    // Every occurrence of a time parameter takes the same value.
    const std::string twice = ExpressionParser("%ts%-%ts%", false).substitute();
    const std::size_t dash = twice.find('-');
    EXPECT_EQ(twice.substr(0, dash), twice.substr(dash + 1));
    EXPECT_GE(std::stoll(twice.substr(0, dash)), static_cast<long long>(std::time(nullptr)) - 60);
}

TEST(NameExpression, FreeDirectorySearch) {
    Workspace workspace;
    // Without parameters the name is given even when it exists.
    std::filesystem::create_directory(workspace.path() + "/fixed");
    EXPECT_EQ(ExpressionParser("fixed", false)
                  .substitute(workspace.path(), OverwritePolicyKind::DO_NOT_TOUCH),
              "fixed");
    // Taken names are skipped.
    std::filesystem::create_directory(workspace.path() + "/run_0");
    ExpressionParser counted("run_%auto:0-3%", false);
    EXPECT_EQ(counted.substitute(workspace.path(), OverwritePolicyKind::DO_NOT_TOUCH), "run_1");

    // "%ts%" of a directory made this second would name it again: the next second's name is
    // given instead, whatever the policy, and the directory made this second is kept.
    for (const auto policy : {OverwritePolicyKind::OVERWRITE, OverwritePolicyKind::DO_NOT_TOUCH}) {
        qel::testing::LogCapture log;
        ExpressionParser timestamp("%ts%", false);
        const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
        std::filesystem::create_directory(workspace.path() + "/" + now);
        const std::string name = timestamp.substitute(workspace.path(), policy);
        EXPECT_GT(std::stoll(name), std::stoll(now));
        EXPECT_FALSE(std::filesystem::exists(workspace.path() + "/" + name));
        EXPECT_TRUE(std::filesystem::exists(workspace.path() + "/" + now));
        EXPECT_FALSE(log.contains("Overwriting")) << log.text();
    }
    // An exhausted counter is handled as taken names.
    std::filesystem::create_directory(workspace.path() + "/one_5");
    for (const auto policy : {OverwritePolicyKind::OVERWRITE, OverwritePolicyKind::DO_NOT_TOUCH}) {
        qel::testing::LogCapture log;
        ExpressionParser one("one_%auto:5-5%", false);
        std::string name;
        const std::string error = error_of<qel::apputils::ServiceException>(
            [&] { name = one.substitute(workspace.path(), policy); });
        EXPECT_TRUE(log.contains("Available directory not found: transform:Auto-numeric limit "
                                 "reached and rollover disabled"))
            << log.text();
        if (policy == OverwritePolicyKind::OVERWRITE) {
            EXPECT_EQ(name, "one_5");
            EXPECT_TRUE(log.contains("No available directories. Overwriting the first directory"));
        } else {
            EXPECT_EQ(error, "substitute:available directories. Overwrite policy set to "
                             "DO_NOT_TOUCH failure");
        }
    }
}
