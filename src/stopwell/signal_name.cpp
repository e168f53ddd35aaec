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

// Every signal name the system's `kill -l` knows. Numbers differ between systems, so they come
// from the system's own header; the first name of a number is the one reports use, the others
// are its other names. Real-time signals are named from the ends of their range (below).
constexpr NamedSignal kSignals[] = {
    {"HUP", SIGHUP},       {"INT", SIGINT},       {"QUIT", SIGQUIT}, {"ILL", SIGILL},
    {"TRAP", SIGTRAP},     {"ABRT", SIGABRT},     {"IOT", SIGIOT},   {"BUS", SIGBUS},
    {"FPE", SIGFPE},       {"KILL", SIGKILL},     {"USR1", SIGUSR1}, {"SEGV", SIGSEGV},
    {"USR2", SIGUSR2},     {"PIPE", SIGPIPE},     {"ALRM", SIGALRM}, {"TERM", SIGTERM},
    {"CHLD", SIGCHLD},     {"CONT", SIGCONT},     {"STOP", SIGSTOP}, {"TSTP", SIGTSTP},
    {"TTIN", SIGTTIN},     {"TTOU", SIGTTOU},     {"URG", SIGURG},   {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ},     {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"WINCH", SIGWINCH},
    {"IO", SIGIO},         {"SYS", SIGSYS},
#ifdef SIGSTKFLT
    {"STKFLT", SIGSTKFLT},
#endif
#ifdef SIGPOLL
    {"POLL", SIGPOLL},
#endif
#ifdef SIGPWR
    {"PWR", SIGPWR},
#endif
#ifdef SIGCLD
    {"CLD", SIGCLD},
#endif
#ifdef SIGEMT
    {"EMT", SIGEMT},
#endif
#ifdef SIGINFO
    {"INFO", SIGINFO},
#endif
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

// A real-time signal by name: RTMIN, RTMIN+n, RTMAX-n and RTMAX, n from 1 to the width of the
// range, without leading zeros or signs; 0 for anything else. The range is the system's at run
// time (the C library keeps some of its low end for itself).
int RealTimeNumber(const char* name) {
#ifdef SIGRTMIN
    const int first = SIGRTMIN;
    const int last = SIGRTMAX;
    const bool fromFirst = strncasecmp(name, "RTMIN", 5) == 0;
    if (!fromFirst && strncasecmp(name, "RTMAX", 5) != 0) {
        return 0;
    }
    const char* offset = name + 5;
    if (*offset == '\0') {
        return fromFirst ? first : last;
    }
    if (*offset != (fromFirst ? '+' : '-') || offset[1] == '0') {
        return 0;
    }
    const int n = NumberOf(offset + 1);
    if (n < 1 || n > last - first) {
        return 0;
    }
    return fromFirst ? first + n : last - n;
#else
    (void)name;
    return 0;
#endif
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
    return RealTimeNumber(name);
}

std::string SignalName(int signal) {
    for (const NamedSignal& named : kSignals) {
        if (named.number == signal) {
            return std::string("SIG") + named.name;
        }
    }
#ifdef SIGRTMIN
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        const int fromFirst = signal - SIGRTMIN;
        const int fromLast = SIGRTMAX - signal;
        return fromFirst == 0          ? "SIGRTMIN"
               : fromLast == 0         ? "SIGRTMAX"
               : fromFirst <= fromLast ? "SIGRTMIN+" + std::to_string(fromFirst)
                                       : "SIGRTMAX-" + std::to_string(fromLast);
    }
#endif
    return "signal " + std::to_string(signal);
}
