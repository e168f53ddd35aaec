#ifndef STOPWELL_SRC_STOPWELL_REPORT_HPP
#define STOPWELL_SRC_STOPWELL_REPORT_HPP

#include <sys/types.h>

#include <string>
#include <vector>

// What the run does, one line per step on standard error, when the user asked for it (-v).
// A silent report prints nothing, and costs nothing but the test of one flag.
class Report {
public:
    explicit Report(bool enabled = false) : enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    // Writes "stopwell: `text`" and a line feed to standard error when enabled.
    void line(const std::string& text) const;

private:
    bool enabled_;
};

// The ids as a list for a report line: "12 345", or "none".
std::string PidList(const std::vector<pid_t>& pids);

#endif  // STOPWELL_SRC_STOPWELL_REPORT_HPP
