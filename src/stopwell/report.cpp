/*
 * Builds each report line whole and hands it to stderr in one fwrite, and joins process ids with
 * single spaces, none before the first.
 */
#include "stopwell/report.hpp"

#include <cstdio>

void Report::line(const std::string& text) const {
    if (enabled_) {
        const std::string whole = "stopwell: " + text + "\n";
        std::fwrite(whole.data(), 1, whole.size(), stderr);
    }
}

std::string PidList(const std::vector<pid_t>& pids) {
    if (pids.empty()) {
        return "none";
    }
    std::string list;
    for (const pid_t pid : pids) {
        list += (list.empty() ? "" : " ") + std::to_string(pid);
    }
    return list;
}
