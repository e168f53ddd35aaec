#include "support/bridge/sample_app.hpp"

#include <fstream>

#include "support/process/environment.hpp"
#include "support/process/unique_name.hpp"

namespace support {

namespace {

// Generous: a loaded machine running sanitised builds can be slow to start a program.
constexpr std::chrono::seconds kReadyWait(20);
constexpr std::chrono::seconds kOutputWait(5);

ChildProcess Start(const std::string& name, const std::string& runtimeDir,
                   const std::string& logPath, const std::string& identifier,
                   const std::vector<std::string>& options) {
    std::vector<std::string> args{"--package", identifier, "--log", logPath};
    args.insert(args.end(), options.begin(), options.end());
    ChildOptions how;
    how.environment = EnvironmentWith("XDG_RUNTIME_DIR", runtimeDir);
    how.captureOutput = true;
    return ChildProcess(name, SampleApp::Path(), args, how);
}

}  // namespace

SampleApp::SampleApp(const std::string& runtimeDir, const std::string& identifier,
                     const std::vector<std::string>& options)
    : SampleApp(UniqueName(24, "sample-"), runtimeDir, identifier, options) {}

// The log is named after the process, not the identifier: an identifier that the application
// refuses, such as "../x", must not lead it to write outside the directory.
SampleApp::SampleApp(const std::string& name, const std::string& runtimeDir,
                     const std::string& identifier, const std::vector<std::string>& options)
    : logPath_(runtimeDir + "/" + name + ".log"),
      process_(Start(name, runtimeDir, logPath_, identifier, options)) {
    const std::optional<std::string> line = process_.readLine(kReadyWait);
    ready_ = line == "ready";
    if (line && !ready_) {
        early_ = *line + "\n";
    }
}

std::string SampleApp::Path() {
    return STOPWELL_BUILD_DIR "/bin/vantle-sample-app";
}

std::vector<std::string> SampleApp::logLines() const {
    std::vector<std::string> lines;
    std::ifstream log(logPath_);
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string SampleApp::output() {
    return early_ + process_.readOutput(kOutputWait);
}

}  // namespace support
