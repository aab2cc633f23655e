// Runs each quick start of the README as it stands (the shell block under its heading), and every
// shell block of each guide in order, as one terminal session would, with the programs of this
// build, and checks what they print, so that the documentation cannot drift from the programs.
//
// The blocks name domains 0 and 1, which people use by hand. Each run gets a Cyclone
// configuration of its own whose port numbers map domains 0 and 1 onto two domain ids reserved
// for it, so the commands stay as written and their traffic meets no one else's.
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The quick starts by the heading of their section, and the lines that show each at work.
const std::map<std::string, std::vector<std::string>> &expectations() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"Routing", {R"(size 12 total [1-9][0-9]* lost 0)"}},
        {"Recording, replay and conversion",
         {R"(^100$)", R"(^received 100 of 100 samples)", R"(^\{"id":[0-9]+,)"}},
        {"Persistence", {R"(^received 10 of 10 samples)", R"(^OK$)"}},
    };
    return table;
}

// A line a user would read as a problem.
const std::regex &problem() {
    static const std::regex pattern(R"(warn|error|fail|exception|cannot|unable|refused)",
                                    std::regex::icase);
    return pattern;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first shell block under each "### " heading of the README's "## Quick start" section.
std::map<std::string, std::string> quickStarts() {
    std::istringstream readme(readFile(fs::path(QEL_SOURCE_DIR) / "README.md"));
    std::map<std::string, std::string> blocks;
    std::string line, heading, block;
    bool inSection = false, inBlock = false;
    while (std::getline(readme, line)) {
        if (inBlock) {
            if (line == "```") {
                inBlock = false;
                blocks.emplace(heading, block);
                heading.clear();
            } else {
                block += line + "\n";
            }
        } else if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Quick start";
        } else if (inSection && line.rfind("### ", 0) == 0) {
            heading = line.substr(4);
        } else if (inSection && !heading.empty() && line == "```sh") {
            inBlock = true;
            block.clear();
        }
    }
    return blocks;
}

// Every shell block of a guide, in order, as one script: what a user pastes block after block
// into one terminal.
std::string guideScript(const std::string &guide) {
    std::istringstream text(readFile(fs::path(QEL_SOURCE_DIR) / "docs" / guide));
    std::string script, line;
    bool inBlock = false;
    while (std::getline(text, line)) {
        if (inBlock) {
            if (line == "```") {
                inBlock = false;
            } else {
                script += line + "\n";
            }
        } else if (line == "```sh") {
            inBlock = true;
        }
    }
    return script;
}

// A Cyclone configuration on loopback whose domains 0 and 1 use the ports of the domain ids
// `zero` and `one` (zero < one), written into `directory`.
std::string cycloneConfiguration(const fs::path &directory, int zero, int one) {
    const fs::path path = directory / "cyclonedds.xml";
    std::ofstream(path) << R"(<CycloneDDS xmlns="https://cdds.io/config">
  <Domain Id="any">
    <General>
      <Interfaces><NetworkInterface address="127.0.0.1"/></Interfaces>
      <AllowMulticast>false</AllowMulticast>
    </General>
    <Discovery>
      <ParticipantIndex>auto</ParticipantIndex>
      <MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>
      <Peers><Peer address="127.0.0.1"/></Peers>
      <Ports><Base>)" << 7400 + 250 * zero
                        << "</Base><DomainGain>" << 250 * (one - zero) << R"(</DomainGain></Ports>
    </Discovery>
  </Domain>
</CycloneDDS>
)";
    return "file://" + path.string();
}

struct Run {
    int status = -1;
    std::string output;
};

// Runs `script` with `bash -e` at the repository's root, in a process group of its own that is
// killed when the script has ended (or `limit` has passed), so a service it left running goes
// too. Output is read until every process of the group has closed it.
Run runScript(const std::string &script, const std::vector<std::string> &environment,
              std::chrono::seconds limit) {
    Run run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return run;
    }
    std::vector<char *> envp;
    for (const std::string &entry : environment) {
        envp.push_back(const_cast<char *>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const char *argv[] = {"bash", "-e", "-c", script.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, QEL_SOURCE_DIR);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "bash", &actions, &attributes,
                                     const_cast<char *const *>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    bool exited = false;
    for (;;) {
        if (!exited && waitpid(pid, &run.status, WNOHANG) == pid) {
            exited = true;
            kill(-pid, SIGKILL); // what the script left running
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        pollfd pfd = {fds[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0) {
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                if (exited) {
                    break;
                }
                continue;
            }
            run.output.append(buffer, static_cast<size_t>(n));
        }
    }
    kill(-pid, SIGKILL);
    if (!exited) {
        waitpid(pid, &run.status, 0);
        run.status = -1; // did not end in time
    }
    close(fds[0]);
    return run;
}

// Runs `script` as the documentation says, on domains 0 and 1 mapped to two held for the run, in
// a scratch directory of its own, and checks that it ends well, prints a line matching each of
// `expected` and no line that reads as a problem.
void runDocumented(const std::string &script, const std::vector<std::string> &expected) {

    int zero = qel::testing::reserveDomainId();
    int one = qel::testing::reserveDomainId();
    if (zero > one) {
        std::swap(zero, one);
    }
    const fs::path scratch =
        fs::temp_directory_path() /
        ("qel-quick-start-" + std::to_string(getpid()) + "-" + std::to_string(zero));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("CYCLONEDDS_URI=", 0) != 0 && text.rfind("QEL_BUILD=", 0) != 0 &&
            text.rfind("TMPDIR=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.push_back("CYCLONEDDS_URI=" + cycloneConfiguration(scratch, zero, one));
    environment.push_back(std::string("QEL_BUILD=") + QEL_BINARY_DIR);
    environment.push_back("TMPDIR=" + scratch.string());

    const Run run = runScript(script, environment, 300s);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "the documented commands did not end well (status " << run.status << "):\n"
        << script << "\nprinted:\n"
        << run.output;
    for (const std::string &pattern : expected) {
        EXPECT_TRUE(std::regex_search(run.output, std::regex(pattern, std::regex::multiline)))
            << "no line matches " << pattern << " in:\n"
            << run.output;
    }
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_FALSE(std::regex_search(line, problem())) << "a line reads as a problem: " << line;
    }
    fs::remove_all(scratch);
}

void runQuickStart(const std::string &heading) {
    const std::map<std::string, std::string> blocks = quickStarts();
    const auto block = blocks.find(heading);
    ASSERT_NE(block, blocks.end()) << "the README has no quick start \"" << heading << "\"";
    runDocumented(block->second, expectations().at(heading));
}

TEST(QuickStart, EveryQuickStartOfTheReadmeIsRun) {
    const std::map<std::string, std::string> blocks = quickStarts();
    EXPECT_EQ(blocks.size(), expectations().size());
    for (const auto &[heading, block] : blocks) {
        EXPECT_EQ(expectations().count(heading), 1u)
            << "the quick start \"" << heading << "\" has no test";
    }
}

TEST(QuickStart, Routing) {
    runQuickStart("Routing");
}

TEST(QuickStart, RecordingReplayAndConversion) {
    runQuickStart("Recording, replay and conversion");
}

TEST(QuickStart, Persistence) {
    runQuickStart("Persistence");
}

// The guides' blocks, each guide in one session, and the lines that show them at work.
TEST(Guide, Routing) {
    runDocumented(guideScript("routing.md"),
                  {R"(size 12 total [1-9][0-9]* lost 0)", R"(size 1024 total [1-9][0-9]*)",
                   R"(^received 10 of 10 samples)", R"(^OK: <\?xml)",
                   R"(<routing_service name="one_topic">)", R"(^OK: entity updated OK)",
                   R"(^OK: entity deleted OK)", R"("resource_id":"/routing_services/default")"});
}

TEST(Guide, Recording) {
    runDocumented(guideScript("recording.md"),
                  {R"(^OK: .*/state)", R"(^100$)", R"(invoked tag_timestamp operation)",
                   R"(invoked rollover operation)", R"(^received 100 of 100 samples)",
                   R"(^converted 200 samples in )", R"(^\{"id":[0-9]+,"payload":)",
                   R"(wrote .*old_converted\.xml)", R"(^indexed the instances of 200 samples in )",
                   R"(^OK: /replay_services/example/state: ran pause operation)",
                   R"(^OK: /replay_services/example/state: ran resume operation)",
                   R"(no resource /recording_services/example at service "example" on domain 0: )"
                   R"(its resources are under /replay_services/example\n+exit status 1$)",
                   R"(^status: WORKING)", R"(^OK: /replay_services/example: ran shutdown)"});
}

TEST(Guide, Persistence) {
    runDocumented(guideScript("persistence.md"),
                  {R"(^OK$)", R"(^received 10 of 10 samples .* \(persistent\))", R"(^OK: STARTED)",
                   R"(^received 10 of 10 samples .* \(transient\))"});
}

// What the guides must say, and programs cannot show.
TEST(Guide, Texts) {
    const struct {
        const char *guide;
        const char *pattern;
    } texts[] = {
        // A program that embeds the routing service fills its property with the OS layer's
        // strings.
        {"developing.md", R"(-lrecordcore -lqel_osapi)"},
        // Why one ddsperf publisher at a time.
        {"routing.md", R"(one writer[^.]*identity)"},
        {"routing.md", R"(<propagate_unregister>false</propagate_unregister>)"},
        {"recording.md", R"(## Topic groups)"},
        {"persistence.md", R"(catch(es)? up)"},
        // Every host says what its exit statuses mean.
        {"routing.md", R"(exit status)"},
        {"recording.md", R"(exit status)"},
        {"persistence.md", R"(exit status)"},
    };
    for (const auto &text : texts) {
        const std::string guide = readFile(fs::path(QEL_SOURCE_DIR) / "docs" / text.guide);
        EXPECT_TRUE(std::regex_search(guide, std::regex(text.pattern, std::regex::icase)))
            << text.guide << " does not say " << text.pattern;
    }
}

} // namespace
