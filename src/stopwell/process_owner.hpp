#ifndef STOPWELL_SRC_STOPWELL_PROCESS_OWNER_HPP
#define STOPWELL_SRC_STOPWELL_PROCESS_OWNER_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Who a process runs as, and what its environment says: what the tool needs to reach an
// application where its user keeps it (the user's runtime directory, session bus, display).
// Both are read from the process itself, so they describe it as it is now, not as it started.

// The user and groups a process acts as: its effective ids and supplementary groups.
struct ProcessOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The owner of process `pid`; nullopt when it has ended or cannot be read.
std::optional<ProcessOwner> ReadProcessOwner(pid_t pid);

// The value of the environment variable `name` in process `pid`, as the process was started
// (a process's later setenv calls stay in its own memory); nullopt when the variable is not
// set, the process has ended, or this process may not read its environment.
std::optional<std::string> ReadProcessEnvironment(pid_t pid, const std::string& name);

#endif  // STOPWELL_SRC_STOPWELL_PROCESS_OWNER_HPP
