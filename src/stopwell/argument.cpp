#include "stopwell/argument.hpp"

#include <algorithm>  // max
#include <cstdlib>    // strtod
#include <set>

#include "plinth/string.hpp"
#include "stopwell/command_line_argument.hpp"
#include "stopwell/signal_name.hpp"

namespace {

// What an option does with the token after it.
enum class Takes {
    kNothing,        // a flag: the next token is positional
    kValue,          // the next token, which must be there and not begin with "-"
    kOptionalValue,  // the next token unless it begins with "-"; "true" when there is none
};

// The tool's options: the names under which the command line gives them, what each takes, and
// its line of the usage text. Both names may be written with one dash or two.
struct Option {
    const char* longName;
    const char* shortName;  // "" for none
    Takes takes;
    const char* valueName;  // in the usage text; null for none shown
    const char* help;
};

constexpr Option kOptions[] = {
    {"package", "p", Takes::kOptionalValue, "ID",
     "ask the application ID over the bridge to close itself"},
    {"target", "t", Takes::kOptionalValue, "TARGET",
     "the bridge target of that request (ApplicationMain)"},
    {"close-windows", "", Takes::kNothing, nullptr,
     "ask the windows of NAME to close, as their close button does"},
    {"signal", "", Takes::kValue, "SIG", "send SIG to the top of each tree of NAME, then wait"},
    {"signal-all", "", Takes::kNothing, nullptr,
     "send SIG to every process of NAME, parents first"},
    {"tree", "", Takes::kNothing, nullptr,
     "what runs below NAME belongs to it: signalled, waited for, killed"},
    {"timeout", "k", Takes::kOptionalValue, "SECONDS",
     "wait so long for the processes to end after asking (30)"},
    // Takes a value, which counts for nothing, so that "-s false" means what it always meant.
    {"skip-kill", "s", Takes::kOptionalValue, nullptr, "do not SIGKILL what is left afterwards"},
    {"exit-status", "", Takes::kNothing, nullptr,
     "exit 0 closed, 3 killed, 4 still running, 5 none running"},
    {"verbose", "v", Takes::kNothing, nullptr, "say on standard error what is done"},
    {"help", "h", Takes::kNothing, nullptr, "print this text"},
    {"version", "", Takes::kNothing, nullptr, "print the version"},
};

constexpr const char* kDefaultTarget = "ApplicationMain";
constexpr uint32_t kDefaultTimeoutMs = 30000;

// The row of the table whose long name is `longName`; every caller names a row that exists.
const Option& Find(const std::string& longName) {
    for (const Option& option : kOptions) {
        if (longName == option.longName) {
            return option;
        }
    }
    return kOptions[0];
}

// The row that `name` (a token without its dashes) gives, or null.
const Option* Named(const std::string& name) {
    for (const Option& option : kOptions) {
        if (name == option.longName || (*option.shortName != '\0' && name == option.shortName)) {
            return &option;
        }
    }
    return nullptr;
}

std::set<std::string> FlagNames() {
    std::set<std::string> flags;
    for (const Option& option : kOptions) {
        if (option.takes == Takes::kNothing) {
            flags.insert(option.longName);
            if (*option.shortName != '\0') {
                flags.insert(option.shortName);
            }
        }
    }
    return flags;
}

bool Has(const CommandLineArgument& commandLine, const char* longName) {
    const Option& option = Find(longName);
    return commandLine.hasOption(option.longName, option.shortName);
}

const std::string& Value(const CommandLineArgument& commandLine, const char* longName) {
    const Option& option = Find(longName);
    return commandLine.option(option.longName, option.shortName);
}

// Why `token`, which begins with a dash and names no option, is refused, with a hint for the
// two forms other tools accept.
std::string Unknown(const std::string& token, const std::string& name) {
    std::string line = "unknown option '" + token + "'";
    const size_t equals = name.find('=');
    if (equals != std::string::npos && Named(name.substr(0, equals)) != nullptr) {
        return line + " (the value is a word of its own: '" + token.substr(0, token.find('=')) +
               " " + name.substr(equals + 1) + "')";
    }
    if (!startsWith(token, "--") && name.size() > 1) {
        std::string apart;
        for (const char letter : name) {
            if (Named(std::string(1, letter)) == nullptr) {
                return line;
            }
            apart += (apart.empty() ? "-" : " -") + std::string(1, letter);
        }
        return line + " (short options go one by one: '" + apart + "')";
    }
    return line;
}

// Walks the tokens by the tokenizer's rules and says what is wrong with the first token that
// names no option or the first option that lacks the value it must have; empty when nothing is.
std::string CheckTokens(int argc, char** argv) {
    const Option* pending = nullptr;  // an option still waiting for its value
    std::string pendingToken;
    for (int i = 1; i < argc; ++i) {
        const std::string token = argv[i] != nullptr ? argv[i] : "";
        const bool isOption = startsWith(token, "-");
        if (pending != nullptr && pending->takes == Takes::kValue && isOption) {
            return "option '" + pendingToken + "' needs a value";
        }
        pending = nullptr;
        if (!isOption) {
            continue;
        }
        const std::string name = token.substr(startsWith(token, "--") ? 2 : 1);
        if (name.empty()) {
            continue;  // "-" and "--" alone name nothing
        }
        const Option* option = Named(name);
        if (option == nullptr) {
            return Unknown(token, name);
        }
        if (option->takes != Takes::kNothing) {
            pending = option;
            pendingToken = token;
        }
    }
    if (pending != nullptr && pending->takes == Takes::kValue) {
        return "option '" + pendingToken + "' needs a value";
    }
    return {};
}

CommandLineVerdict Answer(int status, std::string output, std::string error = {}) {
    CommandLineVerdict verdict;
    verdict.status = status;
    verdict.output = std::move(output);
    verdict.error = std::move(error);
    return verdict;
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

CommandLineVerdict ParseArgument(Argument& argument, int argc, char** argv) {
    const std::string refusal = CheckTokens(argc, argv);
    if (!refusal.empty()) {
        return Answer(2, {}, refusal);
    }
    const CommandLineArgument commandLine(argc, argv, FlagNames());
    if (Has(commandLine, "help")) {
        return Answer(0, UsageText());
    }
    if (Has(commandLine, "version")) {
        return Answer(0, std::string("stopwell ") + STOPWELL_VERSION + "\n");
    }
    if (commandLine.size() == 0) {
        return Answer(1, {});
    }
    int signal = 0;
    if (Has(commandLine, "signal")) {
        signal = SignalNumber(Value(commandLine, "signal"));
        if (signal == 0) {
            return Answer(2, {}, "unknown signal '" + Value(commandLine, "signal") + "'");
        }
    }
    // Alone it would leave only the force stage: a request for care that ends in SIGKILL.
    if (Has(commandLine, "signal-all") && signal == 0) {
        return Answer(2, {}, "option '--signal-all' needs '--signal SIG'");
    }
    argument.processName = commandLine.arg(0);
    argument.hasPackage = Has(commandLine, "package");
    argument.skipKill = Has(commandLine, "skip-kill");
    argument.hasSignal = signal != 0;
    argument.signal = signal;
    argument.signalAll = Has(commandLine, "signal-all");
    argument.tree = Has(commandLine, "tree");
    argument.exitStatus = Has(commandLine, "exit-status");
    argument.verbose = Has(commandLine, "verbose");
    argument.closeWindows = Has(commandLine, "close-windows");
    if (argument.hasPackage) {
        argument.package = Value(commandLine, "package");
        argument.target =
            Has(commandLine, "target") ? Value(commandLine, "target") : kDefaultTarget;
    }
    if (argument.hasPackage || argument.hasSignal || argument.closeWindows) {
        argument.timeoutMs = Has(commandLine, "timeout")
                                 ? ConvertTimeout(Value(commandLine, "timeout"))
                                 : kDefaultTimeoutMs;
    }
    CommandLineVerdict verdict;
    verdict.run = true;
    return verdict;
}

std::string UsageText() {
    std::string text =
        "usage: stopwell NAME [options]\n"
        "Ends every process named NAME: asks it to close (-p, --signal) and waits,\n"
        "then sends SIGKILL to whatever is left (unless -s).\n\n";
    for (const Option& option : kOptions) {
        std::string names = "  ";
        if (*option.shortName != '\0') {
            names += std::string("-") + option.shortName + ", ";
        }
        names += std::string("--") + option.longName;
        if (option.valueName != nullptr) {
            names += std::string(" ") + option.valueName;
        }
        names.resize(std::max<size_t>(names.size() + 1, 26), ' ');
        text += names + option.help + "\n";
    }
    return text;
}
