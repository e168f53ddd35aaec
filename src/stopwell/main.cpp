// stopwell NAME [-p ID] [-t TARGET] [-k SECONDS] [-s]: ends every process named NAME, first by
// asking the application to close (with -p), then with SIGKILL (unless -s). Prints nothing;
// the exit status is 1 without a process name and 0 otherwise.

#include "stopwell/argument.hpp"
#include "stopwell/graceful_close.hpp"
#include "stopwell/process_table.hpp"

int main(int argc, char** argv) {
    Argument argument;
    if (!ParseArgument(argument, argc, argv)) {
        return 1;
    }
    if (!ProcessExists(argument.processName)) {
        return 0;
    }
    if (argument.hasPackage) {
        CloseGracefully(argument);
    }
    if (!argument.skipKill) {
        KillAllProcess(argument.processName);
    }
    return 0;
}
