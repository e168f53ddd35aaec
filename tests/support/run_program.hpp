#pragma once

#include <chrono>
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
// writes. A program still running after `timeout` is killed by its pid.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace support
