#include "stopwell/argument.hpp"

#include <cstdlib>  // strtod

#include "stopwell/command_line_argument.hpp"
#include "stopwell/signal_name.hpp"

namespace {

// The tool's options, each under a long and a short name.
struct OptionNames {
    const char* longName;
    const char* shortName;
};
constexpr OptionNames kPackage{"package", "p"};
constexpr OptionNames kSkipKill{"skip-kill", "s"};
constexpr OptionNames kTarget{"target", "t"};
constexpr OptionNames kTimeout{"timeout", "k"};
constexpr OptionNames kSignal{"signal", ""};  // "s" is skip-kill
constexpr OptionNames kVerbose{"verbose", "v"};
constexpr OptionNames kCloseWindows{"close-windows", ""};

constexpr const char* kDefaultTarget = "ApplicationMain";
constexpr uint32_t kDefaultTimeoutMs = 30000;

bool Has(const CommandLineArgument& commandLine, OptionNames names) {
    return commandLine.hasOption(names.longName, names.shortName);
}

const std::string& Value(const CommandLineArgument& commandLine, OptionNames names) {
    return commandLine.option(names.longName, names.shortName);
}

// Seconds as text to milliseconds. A plain cast of a value outside uint32_t is undefined,
// so the range is held here: NaN and negatives give 0, everything above gives the maximum.
uint32_t ConvertTimeout(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        return 0;
    }
    const double milliseconds = seconds * 1000.0;
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    if (milliseconds >= 4294967296.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(milliseconds);
}

}  // namespace

bool ParseArgument(Argument& argument, int argc, char** argv) {
    const CommandLineArgument commandLine(argc, argv);
    if (commandLine.size() == 0) {
        return false;
    }
    argument.processName = commandLine.arg(0);
    argument.hasPackage = Has(commandLine, kPackage);
    argument.skipKill = Has(commandLine, kSkipKill);
    argument.hasSignal = Has(commandLine, kSignal);
    argument.verbose = Has(commandLine, kVerbose);
    argument.closeWindows = Has(commandLine, kCloseWindows);
    if (argument.hasSignal) {
        argument.signalText = Value(commandLine, kSignal);
        argument.signal = SignalNumber(argument.signalText);
    }
    if (argument.hasPackage) {
        argument.package = Value(commandLine, kPackage);
        argument.target = Has(commandLine, kTarget) ? Value(commandLine, kTarget) : kDefaultTarget;
    }
    if (argument.hasPackage || argument.hasSignal || argument.closeWindows) {
        argument.timeoutMs = Has(commandLine, kTimeout)
                                 ? ConvertTimeout(Value(commandLine, kTimeout))
                                 : kDefaultTimeoutMs;
    }
    return true;
}
