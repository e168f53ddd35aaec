#ifndef STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
#define STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP

#include "stopwell/argument.hpp"
#include "stopwell/held_processes.hpp"
#include "stopwell/report.hpp"

// The graceful close stage: lists the processes named `argument.processName` once, asks them
// to close in each way the command line chose (close_request.hpp: over the bridge with
// hasPackage, through their windows with closeWindows, by a signal with hasSignal), then, when
// any way asked, waits up to `argument.timeoutMs` for those processes to go, letting the ways
// that ask again do so once a second. With `argument.tree` the processes below them
// are held in `held` from the first time they are seen, and waited for too. Says what it does
// on `report`; the force stage follows whatever happened.
void CloseGracefully(const Argument& argument, HeldProcesses& held,
                     const Report& report = Report());

#endif  // STOPWELL_SRC_STOPWELL_GRACEFUL_CLOSE_HPP
