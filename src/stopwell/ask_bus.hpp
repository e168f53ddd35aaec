#ifndef STOPWELL_SRC_STOPWELL_ASK_BUS_HPP
#define STOPWELL_SRC_STOPWELL_ASK_BUS_HPP

#include "stopwell/close_request.hpp"

// Asks the application `argument.package` (with hasPackage) to quit over the session bus of
// each user who runs one of `processes`, as a desktop does: on the address in the process's
// environment (DBUS_SESSION_BUS_ADDRESS), else on the user's runtime directory's bus. The name's
// owner must be one of `processes` or descend from one. The call is made by a child process
// that runs as that user; a stopwell that is not root asks only its own user's bus. Asked when
// the request reached the application on some bus (it replied, or was still busy with it at
// the deadline); one line per bus says what it answered, or why it was not asked.
CloseRequestResult AskOverSessionBus(const Argument& argument,
                                     const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_ASK_BUS_HPP
