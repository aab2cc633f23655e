// The persistence service's host against hostile input: configurations that would exhaust or
// block it, an over-long service name, a file prefix that leads out of its directory, and QoS
// no entity can have.
#include "HostileFiles.hpp"
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

const std::string HOST = QEL_PERSISTENCE_SERVICE_HOST;

class PersistenceServiceHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/persistence_hostile_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        domain_ = std::to_string(qel::testing::reserveDomainId());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A service named `name` storing under `filesystem` (the children of <filesystem>), its
    // group's settings `group`.
    std::string config(const std::string &name, const std::string &filesystem,
                       const std::string &group = "") const {
        return "<dds>\n<persistence_service name=\"" + name +
               "\"><persistent_storage><filesystem>" + filesystem +
               "</filesystem></persistent_storage><participant name=\"p\"><domain_id>" + domain_ +
               "</domain_id><persistence_group name=\"all\" filter=\"*\">" + group +
               "</persistence_group></participant></persistence_service></dds>\n";
    }
    std::string write(const std::string &text) const {
        const std::string path = (dir_ / "service.xml").string();
        std::ofstream(path) << text;
        return path;
    }

    fs::path dir_;
    std::string domain_;
};

// Each is refused at once with what the file is; none grows the host or blocks it.
TEST_F(PersistenceServiceHostileTest, ConfigurationsThatWouldExhaustOrBlockTheHostAreRefused) {
    const std::string valid = config("s", "<directory>" + dir_.string() + "</directory>");
    for (const auto &file : qel::testing::hostileFiles(dir_, valid, "dds")) {
        SCOPED_TRACE(file.path);
        Process host(HOST, {"-cfgFile", file.path, "-cfgName", "s"});
        EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
        EXPECT_NE(host.output().find(file.message), std::string::npos) << host.output();
        EXPECT_EQ(host.output().find("not found"), std::string::npos) << host.output();
    }
}

// A name longer than any service may have is refused as such, not as an internal failure.
TEST_F(PersistenceServiceHostileTest, AnOverLongServiceNameIsRefusedAsSuch) {
    const std::string name(60000, 'n');
    const std::string path = write(config(name, "<directory>" + dir_.string() + "</directory>"));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-cfgFile", path, "-cfgName", name},
          std::vector<std::string>{"-cfgFile", path, "-cfgName", "s"}}) {
        Process host(HOST, args);
        EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
        EXPECT_EQ(host.output().find("PRECONDITION"), std::string::npos) << host.output();
        EXPECT_NE(host.output().find("name"), std::string::npos) << host.output();
    }
}

// A group's QoS serves the topics it persists once they appear; an impossible value stops the
// host when the configuration loads, named with its element.
TEST_F(PersistenceServiceHostileTest, ImpossibleGroupQosIsRefusedAtLoad) {
    const struct {
        std::string qos;
        std::string element;
        std::string value;
    } cases[] = {
        {"<writer_qos><durability_service><max_samples>-7</max_samples></durability_service>"
         "</writer_qos>",
         "durability_service/max_samples", "-7"},
        {"<writer_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>0</depth></history>"
         "</writer_qos>",
         "history/depth", "0"},
        {"<reader_qos><resource_limits><max_instances>-3</max_instances></resource_limits>"
         "</reader_qos>",
         "resource_limits/max_instances", "-3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        Process host(HOST,
                     {"-cfgFile",
                      write(config("s", "<directory>" + dir_.string() + "</directory>", c.qos)),
                      "-cfgName", "s"});
        EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
        EXPECT_NE(host.output().find(c.element + ">: the value \"" + c.value + "\" is impossible"),
                  std::string::npos)
            << host.output();
    }
}

// The user's choice is kept, and the host says where the database files go.
TEST_F(PersistenceServiceHostileTest, AFilePrefixOutOfTheDirectoryIsNamed) {
    fs::create_directories(dir_ / "store");
    const std::string path = write(config("s", "<directory>" + (dir_ / "store").string() +
                                                   "</directory><file_prefix>../elsewhere/PS"
                                                   "</file_prefix>"));
    fs::create_directories(dir_ / "elsewhere");
    Process host(HOST, {"-cfgFile", path, "-cfgName", "s", "-verbosity", "2"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    EXPECT_NE(
        host.output().find("the database files go to " + (dir_ / "elsewhere").string() + "/PS*.db"),
        std::string::npos)
        << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

} // namespace
