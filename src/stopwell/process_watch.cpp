#include "stopwell/process_watch.hpp"

#include <algorithm>
#include <cerrno>

#include "stopwell/system.hpp"

ProcessWatch::~ProcessWatch() {
    for (const auto& [pid, descriptor] : descriptors_) {
        os::CloseProcess(descriptor);
    }
}

bool ProcessWatch::watchExactly(const std::vector<pid_t>& pids) {
    for (auto it = descriptors_.begin(); it != descriptors_.end();) {
        if (std::find(pids.begin(), pids.end(), it->first) == pids.end()) {
            os::CloseProcess(it->second);
            it = descriptors_.erase(it);
        } else {
            ++it;
        }
    }
    bool ended = false;
    for (const pid_t pid : pids) {
        if (descriptors_.count(pid) == 0) {
            const int descriptor = os::OpenProcess(pid);
            if (descriptor >= 0) {
                descriptors_.emplace(pid, descriptor);
            } else if (errno == ESRCH && ended_.insert(pid).second) {
                ended = true;
            }
        }
    }
    return ended;
}

void ProcessWatch::sleepUntilOneEnds(int timeoutMs) {
    std::vector<int> watched;
    for (const auto& [pid, descriptor] : descriptors_) {
        watched.push_back(descriptor);
    }
    // An ended process's descriptor stays readable: keeping it would end every later wait at
    // once. Should its id be listed again, it is another process and gets a new descriptor.
    for (const int ended : os::WaitForAnyToEnd(watched, timeoutMs)) {
        for (auto it = descriptors_.begin(); it != descriptors_.end(); ++it) {
            if (it->second == ended) {
                os::CloseProcess(ended);
                descriptors_.erase(it);
                break;
            }
        }
    }
}
