// The command-line tokenizer and ParseArgument on arbitrary token lists.
//
// Input: the first byte holds flags (bit 0: empty tokens are passed as null entries); the rest is
// split at NUL bytes into argv, argv[0] included.
//
// The tokenizer is compared with a model written from its token rules: a token beginning with
// "-" names an option (one or two leading dashes dropped; an empty name names nothing); a pending
// option takes the next token as its value unless that token begins with "-", and "true"
// otherwise; every other token is positional. From those rules: no option name is empty, every
// value is "true" or a token that does not begin with "-", no positional argument begins with
// "-". ParseArgument is checked against the tokens, read by the same rules with the tool's flags
// taking no value: a name outside the option table, a signal option without a value or with one
// that names no signal, or --signal-all without a signal option, is refused with status 2 and an
// error line; help and version answer with a text; no positional argument gives status 1; in
// every such case the record stays as it was.
// Otherwise: the fields it fills (package and target only with the package option, the timeout
// with the package, close-windows or signal option), and the timeout conversion wherever it is
// defined.
#include <signal.h>  // NSIG

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "stopwell/argument.hpp"
#include "stopwell/command_line_argument.hpp"
#include "stopwell/signal_name.hpp"
#include "violation.hpp"

namespace {

bool BeginsWithDash(const std::string& token) {
    return !token.empty() && token[0] == '-';
}

// The collections, which the class keeps to itself.
class Tokenized : public CommandLineArgument {
public:
    using CommandLineArgument::CommandLineArgument;
    const std::vector<std::string>& positional() const { return args; }
    const std::map<std::string, std::string>& named() const { return options; }
};

struct Model {
    std::vector<std::string> args;
    std::map<std::string, std::string> options;
    std::set<std::string> bare;  // options that were given once without a value
};

// Every name of the tool's options, and those of them that never take a value.
const std::set<std::string> kOptionNames = {
    "package", "p",      "target",    "t", "close-windows", "signal",  "signal-all", "tree",
    "timeout", "k",      "skip-kill", "s", "exit-status",   "verbose", "v",          "help",
    "h",       "version"};
const std::set<std::string> kFlagNames = {
    "close-windows", "signal-all", "tree", "exit-status", "verbose", "v", "h", "help", "version"};

// The token rules, step by step; an option of `flags` takes no value.
Model Tokenize(const std::vector<std::string>& tokens, const std::set<std::string>& flags = {}) {
    Model model;
    std::string pending;
    const auto name = [](const std::string& token) {
        return token.substr(token.compare(0, 2, "--") == 0 ? 2 : 1);
    };
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (!pending.empty()) {
            if (BeginsWithDash(token)) {
                model.options[pending] = "true";
                model.bare.insert(pending);
                pending = name(token);
                if (flags.count(pending) != 0) {
                    model.options[pending] = "true";
                    pending.clear();
                }
            } else {
                model.options[pending] = token;
                pending.clear();
            }
        } else if (BeginsWithDash(token)) {
            pending = name(token);
            if (flags.count(pending) != 0) {
                model.options[pending] = "true";
                pending.clear();
            }
        } else {
            model.args.push_back(token);
        }
    }
    if (!pending.empty()) {
        model.options[pending] = "true";
        model.bare.insert(pending);
    }
    return model;
}

const std::string* Find(const Model& model, const char* longName, const char* shortName) {
    auto found = model.options.find(longName);
    if (found == model.options.end()) {
        found = model.options.find(shortName);
    }
    return found == model.options.end() ? nullptr : &found->second;
}

void CheckTimeout(const std::string& text, uint32_t timeoutMs) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        Require(timeoutMs == 0, "a timeout that is not wholly a number is not 0");
        return;
    }
    const double milliseconds = seconds * 1000.0;
    // Outside 0 to 2^32 - 1, or not a number, any value is acceptable; inside, the truncation.
    if (milliseconds >= 0.0 && milliseconds < 4294967296.0) {
        Require(timeoutMs == static_cast<uint32_t>(milliseconds),
                "the timeout is not truncated to milliseconds");
    }
}

void CheckParseArgument(const std::vector<std::string>& tokens, int argc, char** argv) {
    const Model model = Tokenize(tokens, kFlagNames);
    Argument argument;
    argument.processName = "\x01untouched";
    argument.package = "\x01untouched";
    argument.target = "\x01untouched";
    argument.timeoutMs = 12345;
    const CommandLineVerdict verdict = ParseArgument(argument, argc, argv);
    bool unknown = false;
    for (const auto& [name, value] : model.options) {
        unknown = unknown || kOptionNames.count(name) == 0;
    }
    const std::string* signal = Find(model, "signal", "");
    int expectedStatus = -1;  // a run
    if (unknown || model.bare.count("signal") != 0) {
        expectedStatus = 2;
    } else if (Find(model, "help", "h") != nullptr || Find(model, "version", "") != nullptr) {
        expectedStatus = 0;
    } else if (model.args.empty()) {
        expectedStatus = 1;
    } else if (signal != nullptr && SignalNumber(*signal) == 0) {
        expectedStatus = 2;
    } else if (signal == nullptr && Find(model, "signal-all", "") != nullptr) {
        expectedStatus = 2;
    }
    Require(verdict.run == (expectedStatus < 0),
            "ParseArgument's verdict does not match the tokens");
    if (!verdict.run) {
        Require(verdict.status == expectedStatus, "the status does not match the tokens");
        Require((verdict.status == 2) == !verdict.error.empty(),
                "a refusal without a message, or a message without a refusal");
        Require((verdict.status == 0) == !verdict.output.empty(), "help or version without a text");
        Require(argument.processName == "\x01untouched" && argument.package == "\x01untouched" &&
                    argument.target == "\x01untouched" && argument.timeoutMs == 12345 &&
                    !argument.hasPackage && !argument.skipKill && !argument.hasSignal &&
                    !argument.closeWindows,
                "ParseArgument changed the record without a run");
        return;
    }
    Require(argument.processName == model.args[0],
            "processName is not the first positional argument");
    const std::string* package = Find(model, "package", "p");
    Require(argument.hasPackage == (package != nullptr), "hasPackage does not match the tokens");
    Require(argument.skipKill == (Find(model, "skip-kill", "s") != nullptr),
            "skipKill does not match the tokens");
    Require(argument.verbose == (Find(model, "verbose", "v") != nullptr),
            "verbose does not match the tokens");
    Require(argument.hasSignal == (signal != nullptr), "hasSignal does not match the tokens");
    if (signal != nullptr) {
        Require(argument.signal == SignalNumber(*signal), "signal is not the option's signal");
        Require(argument.signal > 0 && argument.signal < NSIG, "signal is not a signal number");
    }
    Require(argument.tree == (Find(model, "tree", "") != nullptr),
            "tree does not match the tokens");
    Require(argument.signalAll == (Find(model, "signal-all", "") != nullptr),
            "signalAll does not match the tokens");
    Require(argument.exitStatus == (Find(model, "exit-status", "") != nullptr),
            "exitStatus does not match the tokens");
    const bool closeWindows = Find(model, "close-windows", "") != nullptr;
    Require(argument.closeWindows == closeWindows, "closeWindows does not match the tokens");
    if (package == nullptr) {
        Require(argument.package == "\x01untouched" && argument.target == "\x01untouched",
                "fields for the package option were written without it");
    } else {
        Require(argument.package == *package, "package is not the option's value");
        const std::string* target = Find(model, "target", "t");
        Require(argument.target == (target != nullptr ? *target : "ApplicationMain"),
                "target is wrong");
    }
    if (package == nullptr && signal == nullptr && !closeWindows) {
        Require(argument.timeoutMs == 12345,
                "the timeout was written without package, close-windows or signal");
        return;
    }
    const std::string* timeout = Find(model, "timeout", "k");
    if (timeout == nullptr) {
        Require(argument.timeoutMs == 30000, "the default timeout is not 30000 ms");
    } else {
        CheckTimeout(*timeout, argument.timeoutMs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool emptyAsNull = (data[0] & 1) != 0;
    std::vector<std::string> tokens;
    if (size > 1) {
        const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
        std::size_t start = 0;
        for (;;) {
            const std::size_t nul = rest.find('\0', start);
            tokens.push_back(
                rest.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
            if (nul == std::string::npos) {
                break;
            }
            start = nul + 1;
        }
    }
    std::vector<char*> argv;
    for (std::string& token : tokens) {
        argv.push_back(emptyAsNull && token.empty() ? nullptr : token.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(tokens.size());

    const Tokenized commandLine(argc, argv.data());
    const Model model = Tokenize(tokens);
    Require(commandLine.positional() == model.args,
            "positional arguments differ from the token rules");
    Require(commandLine.named() == model.options, "options differ from the token rules");
    Require(commandLine.size() == model.args.size(),
            "size() is not the number of positional arguments");
    for (const auto& [name, value] : commandLine.named()) {
        Require(!name.empty(), "an empty option name");
        Require(value == "true" || !BeginsWithDash(value),
                "an option value that begins with a dash");
    }
    for (const std::string& arg : commandLine.positional()) {
        Require(!BeginsWithDash(arg), "a positional argument that begins with a dash");
    }
    for (const char* longName : {"package", "p", "x", ""}) {
        for (const char* shortName : {"p", "", "package"}) {
            const std::string* found = Find(model, longName, shortName);
            const bool shortCounts = shortName[0] != '\0';
            const bool expected = model.options.count(longName) != 0 ||
                                  (shortCounts && model.options.count(shortName) != 0);
            Require(commandLine.hasOption(longName, shortName) == expected,
                    "hasOption does not match the options");
            if (found != nullptr) {
                Require(commandLine.option(longName, shortName) == *found,
                        "option gives another value");
            }
        }
    }

    CheckParseArgument(tokens, argc, argv.data());
    return 0;
}
