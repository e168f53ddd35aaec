#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "stopwell/process_lineage.hpp"

namespace {

// More generations than any real line of parents has; a guard against a loop while the
// processes change under the walk.
constexpr int kMaxGenerations = 4096;

// The parent of `pid` from /proc/PID/stat, or 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return 0;
    }
    // "PID (COMM) STATE PPID ...": the name may hold spaces and parentheses, so the fields
    // after it are found from its last ')'.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    pid_t parent = 0;
    if (!(fields >> state >> parent)) {
        return 0;
    }
    return parent;
}

}  // namespace

bool IsInTreesOf(pid_t pid, const std::vector<pid_t>& roots) {
    for (int generation = 0; pid > 0 && generation < kMaxGenerations; ++generation) {
        if (std::find(roots.begin(), roots.end(), pid) != roots.end()) {
            return true;
        }
        pid = ParentOf(pid);
    }
    return false;
}
