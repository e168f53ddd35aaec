#ifndef STOPWELL_SRC_STOPWELL_BRIDGE_REQUEST_HPP
#define STOPWELL_SRC_STOPWELL_BRIDGE_REQUEST_HPP

#include "stopwell/close_request.hpp"

// Asks the application `argument.package` over the bridge to close itself (with hasPackage):
// one DELETE request to `argument.target`, the connection closed right after it. Not asked
// when the package option was not given or nothing serves the identifier. Root that finds no
// application of its own asks the application of each user who owns one of `processes`, in
// that user's directories, and no other user's; one report line per application. Whatever the
// application answers, or whether it answers at all, the stage's wait decides.
CloseRequestResult AskOverBridge(const Argument& argument,
                                 const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_BRIDGE_REQUEST_HPP
