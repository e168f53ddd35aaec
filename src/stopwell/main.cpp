// stopwell NAME [options]: ends every process named NAME, first by asking the application to
// close (over the bridge with -p, through its windows with --close-windows, by a signal to the top of each tree with --signal) and
// waiting, then with SIGKILL (unless -s). Prints nothing unless -v. Refuses options it does not
// know (status 2, nothing signalled); status 1 without a process name; otherwise 0, or with
// --exit-status 0 closed, 3 killed, 4 still running, 5 none running.

#include <cstdio>

#include "stopwell/argument.hpp"
#include "stopwell/force_stage.hpp"
#include "stopwell/graceful_close.hpp"
#include "stopwell/process_table.hpp"
#include "stopwell/report.hpp"
#include "stopwell/run_outcome.hpp"

int main(int argc, char** argv) {
    Argument argument;
    const CommandLineVerdict verdict = ParseArgument(argument, argc, argv);
    if (!verdict.run) {
        std::fputs(verdict.output.c_str(), stdout);
        if (!verdict.error.empty()) {
            std::fprintf(stderr, "stopwell: %s\n", verdict.error.c_str());
        }
        return verdict.status;
    }
    const Report report(argument.verbose);
    if (!ProcessExists(argument.processName)) {
        report.line("no process named " + argument.processName);
        return ExitStatus(argument, RunOutcome::kNoneRunning);
    }
    if (report.enabled()) {  // listing the ids walks the process table once more
        report.line("found " + argument.processName + ": " +
                    PidList(ProcessIds(argument.processName)));
    }
    HeldProcesses held;  // with --tree, what runs below the processes of the name
    if (argument.hasPackage || argument.hasSignal || argument.closeWindows) {
        CloseGracefully(argument, held, report);
    }
    return ExitStatus(argument, CloseByForce(argument, held, report));
}
