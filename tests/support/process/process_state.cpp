#include "support/process/process_state.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include "support/process/timing.hpp"

namespace support {

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything, a ')' too; nothing after it does.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

bool WaitForFirstThreadZombie(pid_t pid, std::chrono::milliseconds timeout) {
    return Eventually([pid] { return ProcessState(pid) == 'Z'; }, timeout);
}

}  // namespace support
