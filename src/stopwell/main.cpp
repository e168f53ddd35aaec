// stopwell NAME [-p ID] [-t TARGET] [--close-windows] [--signal SIG] [-k SECONDS] [-s] [-v]:
// ends every process named NAME, first by asking the application to close (with -p), asking its
// windows to close (with --close-windows) and sending it SIG (with --signal), then with SIGKILL
// (unless -s). Prints nothing unless -v; the exit status is 1
// without a process name, 2 when SIG names no signal, and 0 otherwise.

#include <cstdio>

#include "stopwell/argument.hpp"
#include "stopwell/graceful_close.hpp"
#include "stopwell/process_table.hpp"
#include "stopwell/report.hpp"

int main(int argc, char** argv) {
    Argument argument;
    if (!ParseArgument(argument, argc, argv)) {
        return 1;
    }
    if (argument.hasSignal && argument.signal == 0) {
        std::fprintf(stderr, "stopwell: unknown signal '%s'\n", argument.signalText.c_str());
        return 2;
    }
    const Report report(argument.verbose);
    if (!ProcessExists(argument.processName)) {
        report.line("no process named " + argument.processName);
        return 0;
    }
    if (report.enabled()) {  // listing the ids walks the process table once more
        report.line("found " + argument.processName + ": " +
                    PidList(ProcessIds(argument.processName)));
    }
    if (argument.hasPackage || argument.hasSignal || argument.closeWindows) {
        CloseGracefully(argument, report);
    }
    if (!argument.skipKill) {
        KillAllProcess(argument.processName, report);
    }
    return 0;
}
