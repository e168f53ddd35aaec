#ifndef STOPWELL_SRC_STOPWELL_OWNER_CHILD_HPP
#define STOPWELL_SRC_STOPWELL_OWNER_CHILD_HPP

#include <functional>
#include <optional>
#include <string>

#include "stopwell/process_owner.hpp"

// What a child run as another user gave back.
struct OwnerChildResult {
    std::optional<std::string> answer;  // what the body returned, when it returned in time
    std::string failure;                // otherwise why not, for a report line
};

// Runs `body` in a child process that has first taken `owner`'s groups, group and user (when
// they are not this process's own already; only root can change them), and hands back what
// `body` returned, over a pipe. Some calls must be made as the user they concern: a user's
// session bus lets in only that user. A child that has not answered within `timeoutMs` is
// killed by its pid; the child is always reaped before returning, and dies with this process.
OwnerChildResult RunAsOwner(const ProcessOwner& owner, const std::function<std::string()>& body,
                            int timeoutMs);

#endif  // STOPWELL_SRC_STOPWELL_OWNER_CHILD_HPP
