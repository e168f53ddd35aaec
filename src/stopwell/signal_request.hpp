#ifndef STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP
#define STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP

#include "stopwell/close_request.hpp"

// Sends `argument.signal` (with hasSignal) where the application's own stop command would:
// - by default to the top of each tree of `processes`, a process of the name whose parent has
//   another name; its same-named descendants are left to it;
// - with signalAll to every process of `processes`, parents before children;
// - with tree to each top's process group where the top leads a group other than stopwell's
//   own, else to the top and every process below it, parents before children.
// Every process is held by a process descriptor while it is checked once more (its name, or
// for a process of another name its parent) and signalled. Not asked without the signal option.
CloseRequestResult SendCloseSignal(const Argument& argument,
                                   const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP
