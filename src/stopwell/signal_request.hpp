#ifndef STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP
#define STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP

#include "stopwell/close_request.hpp"

// Sends `argument.signal` to the processes of the name (with hasSignal), each held by a process
// descriptor while its name is checked once more. Not asked without the signal option.
CloseRequestResult SendCloseSignal(const Argument& argument,
                                   const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_SIGNAL_REQUEST_HPP
