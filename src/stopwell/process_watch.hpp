#ifndef STOPWELL_SRC_STOPWELL_PROCESS_WATCH_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_WATCH_HPP

#include <sys/types.h>

#include <map>
#include <set>
#include <vector>

// Process descriptors for the processes a wait is waiting for, so that it can sleep until one
// of them ends instead of for a fixed pause. A process whose descriptor cannot be opened (the
// kernel has none, or it has just ended) is simply not watched: the pause then runs its full
// length, and the next look at the process table sees what became of it.
class ProcessWatch {
public:
    ProcessWatch() = default;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ~ProcessWatch();

    // Watches exactly the processes `pids`: opens descriptors for new ones and closes those of
    // processes no longer listed. True when one of them had already ended (and been reaped)
    // by the time its descriptor was to be opened: the caller looks again instead of waiting.
    // Each id counts so only once, so a listing that lags behind cannot keep the wait awake.
    bool watchExactly(const std::vector<pid_t>& pids);
    // Sleeps until a watched process ends or `timeoutMs` has passed. Processes that ended are
    // no longer watched.
    void sleepUntilOneEnds(int timeoutMs);

private:
    std::map<pid_t, int> descriptors_;  // pid to its process descriptor
    std::set<pid_t> ended_;             // listed, but gone when its descriptor was to be opened
};

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_WATCH_HPP
