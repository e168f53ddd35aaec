#ifndef STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
#define STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP

#include "stopwell/argument.hpp"
#include "stopwell/report.hpp"

// The graceful close stage: lists the processes named `argument.processName` once, asks them
// to close in each way the command line chose (close_request.hpp: over the bridge with
// hasPackage, by a signal with hasSignal), then, when any way asked, waits up to
// `argument.timeoutMs` for those processes to go. Says what it does on `report`; the force
// stage follows whatever happened.
void CloseGracefully(const Argument& argument, const Report& report = Report());

#endif  // STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
