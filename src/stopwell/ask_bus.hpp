#ifndef STOPWELL_SRC_STOPWELL_ASK_BUS_HPP
#define STOPWELL_SRC_STOPWELL_ASK_BUS_HPP

#include <sys/types.h>

#include <string>
#include <vector>

#include "stopwell/report.hpp"

// Asks the application `id` to quit over the session bus of each user who runs one of `pids`
// (the processes of the name), as a desktop does: the address in the process's environment
// (DBUS_SESSION_BUS_ADDRESS), else the user's runtime directory's bus. The name's owner must be
// one of `pids` or descend from one. The call is made by a child process that runs as that
// user; a stopwell that is not root asks only its own user's bus. Says what each bus answered
// on `report`. True when the request reached the application on some bus (it replied, or was
// still busy with it at the deadline): the wait follows, as after a bridge request.
bool AskOverSessionBus(const std::string& id, const std::vector<pid_t>& pids, const Report& report);

#endif  // STOPWELL_SRC_STOPWELL_ASK_BUS_HPP
