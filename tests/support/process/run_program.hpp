#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_RUN_PROGRAM_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_RUN_PROGRAM_HPP

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace support {

// How a run of a program ended.
struct ProgramResult {
    bool finished = false;  // false: still running after the timeout, then killed
    int status = 0;         // wait status
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error

    // The exit code, or -1 when the program did not exit normally.
    int exitCode() const;
};

// Runs `program` with `args` (argv[0] is `program`) on /dev/null as input and collects what it
// writes. A program still running after `timeout` is killed by its pid. Its environment is
// `environment` ("NAME=value" entries), or the test's own when not given.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30),
                         const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_RUN_PROGRAM_HPP
