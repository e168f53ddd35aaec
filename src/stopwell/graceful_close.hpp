#ifndef STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
#define STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP

#include "stopwell/argument.hpp"
#include "stopwell/report.hpp"

// The graceful close stage: asks the application `argument.package` over the bridge to close
// itself (with hasPackage), asks their windows to close (with closeWindows), sends
// `argument.signal` to every process named `argument.processName` (with hasSignal), then waits
// up to `argument.timeoutMs` for those processes to go, asking the windows again once a second.
// When nothing was asked and no signal is to be sent, there is no wait. Says what it does on `report`; the force stage follows whatever happened.
void CloseGracefully(const Argument& argument, const Report& report = Report());

#endif  // STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
