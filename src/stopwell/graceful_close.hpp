#ifndef STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
#define STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP

#include "stopwell/argument.hpp"

// The graceful close stage: asks the application `argument.package` over the bridge to close
// itself, then waits up to `argument.timeoutMs` for the processes named
// `argument.processName` to go. Reports nothing; the force stage follows whatever happened.
void CloseGracefully(const Argument& argument);

#endif  // STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
