#ifndef STOPWELL_SRC_STOPWELL_SIGNAL_NAME_HPP
#define STOPWELL_SRC_STOPWELL_SIGNAL_NAME_HPP

#include <string>

// The number of the signal that `text` names: a name with or without the "SIG" prefix, in any
// case ("TERM", "SIGTERM", "term"), or a decimal number of a signal. 0 when it names none.
int SignalNumber(const std::string& text);

// The signal's name with its prefix ("SIGTERM"), or "signal N" for one without a name.
std::string SignalName(int signal);

#endif  // STOPWELL_SRC_STOPWELL_SIGNAL_NAME_HPP
