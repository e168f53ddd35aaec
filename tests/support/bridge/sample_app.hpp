#ifndef STOPWELL_TESTS_SUPPORT_BRIDGE_SAMPLE_APP_HPP
#define STOPWELL_TESTS_SUPPORT_BRIDGE_SAMPLE_APP_HPP

#include <string>
#include <vector>

#include "support/process/child_process.hpp"

namespace support {

// vantle-sample-app as a child process under a made-up process name, serving `identifier`
// with `runtimeDir` as its XDG_RUNTIME_DIR, and logging every request it receives to a file
// of its own in that directory. `options` follow the identifier and the log on its command
// line (--ignore-delete, --hang, ...).
class SampleApp {
public:
    SampleApp(const std::string& runtimeDir, const std::string& identifier,
              const std::vector<std::string>& options = {});

    // The built program.
    static std::string Path();

    // Whether it printed "ready", that is whether clients can connect, within 20 s.
    bool ready() const { return ready_; }
    ChildProcess& process() { return process_; }
    const std::string& name() const { return process_.name(); }
    // The log, one JSON object per request: client, params, path, payload and target.
    std::vector<std::string> logLines() const;
    // What it wrote to standard output and error besides "ready", up to its end (at most 5 s
    // from now).
    std::string output();

private:
    SampleApp(const std::string& name, const std::string& runtimeDir, const std::string& identifier,
              const std::vector<std::string>& options);

    std::string logPath_;
    ChildProcess process_;
    bool ready_ = false;
    std::string early_;  // what came in place of "ready"
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_BRIDGE_SAMPLE_APP_HPP
