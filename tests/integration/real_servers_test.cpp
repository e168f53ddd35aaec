// Real servers from Debian packages (PostgreSQL 15 with a hot standby, redis, nginx) closed by
// stopwell by their own fixed names. Each scenario (tests/integration/servers/*.sh) runs as the
// first process of a PID namespace of its own (unshare --pid --fork --mount-proc --kill-child),
// where stopwell runs too: the names reach only the servers the scenario started, and when it
// ends the namespace ends with everything in it. Slow (PostgreSQL's initdb and base backup), so
// they run in one build only; each prints its stopwell times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "support/process/run_program.hpp"
#include "support/process/temp_dir.hpp"

namespace {

struct Scenario {
    const char* script;
    const char* server;  // the program the scenario needs
    size_t checks;       // how many checks it makes
};

void RunScenario(const Scenario& scenario) {
    if (access(scenario.server, X_OK) != 0) {
        GTEST_SKIP() << scenario.server << " is not installed (make test installs it)";
    }
    const support::TempDir work("stopwell-server");
    const support::ProgramResult result = support::RunProgram(
        "/usr/bin/unshare",
        {"--pid", "--fork", "--mount-proc", "--kill-child", "/bin/bash",
         STOPWELL_SOURCE_DIR "/tests/integration/servers/" + std::string(scenario.script),
         STOPWELL_BUILD_DIR "/bin/stopwell", work.path()},
        std::chrono::minutes(4));
    ASSERT_TRUE(result.finished) << result.out << result.err;
    std::istringstream lines(result.out);
    size_t passed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("check ", 0) == 0) {
            const bool ok = line.size() > 3 && line.compare(line.size() - 3, 3, " ok") == 0;
            EXPECT_TRUE(ok) << line;
            passed += ok ? 1 : 0;
        } else if (line.rfind("time ", 0) == 0) {
            std::cout << "stopwell " << line.substr(5) << " ms\n";
        }
    }
    EXPECT_EQ(passed, scenario.checks) << result.out << result.err;
}

TEST(RealServers, PostgresqlPrimaryAndStandbyStopCleanlyAndKeepTheirRows) {
    RunScenario({"postgresql.sh", "/usr/lib/postgresql/15/bin/postgres", 20});
}

TEST(RealServers, RedisSavesItsKeysOnTerm) {
    RunScenario({"redis.sh", "/usr/bin/redis-server", 5});
}

TEST(RealServers, NginxServesASlowDownloadToItsEndOnQuit) {
    RunScenario({"nginx.sh", "/usr/sbin/nginx", 7});
}

}  // namespace
