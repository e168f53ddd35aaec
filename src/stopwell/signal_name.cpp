#include "stopwell/signal_name.hpp"

#include <signal.h>
#include <strings.h>  // strcasecmp, strncasecmp

#include <cctype>
#include <cstring>

namespace {

struct NamedSignal {
    const char* name;  // without "SIG"
    int number;
};

// The signals every POSIX system names; numbers differ between systems, so they come from the
// system's own header.
constexpr NamedSignal kSignals[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT}, {"ILL", SIGILL},
    {"TRAP", SIGTRAP}, {"ABRT", SIGABRT},     {"BUS", SIGBUS},   {"FPE", SIGFPE},
    {"KILL", SIGKILL}, {"USR1", SIGUSR1},     {"SEGV", SIGSEGV}, {"USR2", SIGUSR2},
    {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},     {"TERM", SIGTERM}, {"CHLD", SIGCHLD},
    {"CONT", SIGCONT}, {"STOP", SIGSTOP},     {"TSTP", SIGTSTP}, {"TTIN", SIGTTIN},
    {"TTOU", SIGTTOU}, {"URG", SIGURG},       {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ},
    {"PROF", SIGPROF}, {"VTALRM", SIGVTALRM}, {"SYS", SIGSYS},   {"WINCH", SIGWINCH},
};

// The largest signal number the system accepts; real-time signals have numbers only.
constexpr int kLastSignal = NSIG - 1;

int NumberOf(const std::string& digits) {
    if (digits.empty() || digits.size() > 3) {
        return 0;
    }
    int number = 0;
    for (const char digit : digits) {
        if (!std::isdigit(static_cast<unsigned char>(digit))) {
            return 0;
        }
        number = number * 10 + (digit - '0');
    }
    return number <= kLastSignal ? number : 0;
}

}  // namespace

int SignalNumber(const std::string& text) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        return NumberOf(text);
    }
    const char* name = text.c_str();
    if (strncasecmp(name, "SIG", 3) == 0) {
        name += 3;
    }
    // A NUL inside the text would end the comparison early: such a text names nothing.
    if (std::strlen(text.c_str()) != text.size()) {
        return 0;
    }
    for (const NamedSignal& signal : kSignals) {
        if (strcasecmp(name, signal.name) == 0) {
            return signal.number;
        }
    }
    return 0;
}

std::string SignalName(int signal) {
    for (const NamedSignal& named : kSignals) {
        if (named.number == signal) {
            return std::string("SIG") + named.name;
        }
    }
    return "signal " + std::to_string(signal);
}
