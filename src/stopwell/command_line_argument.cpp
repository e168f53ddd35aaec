/*
 * Sorts the command line into positional arguments and named options in one pass, made by the
 * constructor; the other methods only read what that pass stored.
 */
#include "stopwell/command_line_argument.hpp"

#include "plinth/string.hpp"

namespace {

// "--name" and "-name" both name the option "name"; "-" and "--" alone name nothing.
std::string OptionName(const std::string& token) {
    return token.substr(startsWith(token, "--") ? 2 : 1);
}

}  // namespace

CommandLineArgument::CommandLineArgument(int argc, char** argv,
                                         const std::set<std::string>& flags) {
    parse(argc, argv, flags);
}

size_t CommandLineArgument::size() const {
    return args.size();
}

const std::string& CommandLineArgument::arg(size_t index) const {
    return args[index];
}

bool CommandLineArgument::hasOption(const std::string& longName,
                                    const std::string& shortName) const {
    // An empty short name means the option has none, so it is not looked up.
    return options.count(longName) != 0 || (!shortName.empty() && options.count(shortName) != 0);
}

const std::string& CommandLineArgument::option(const std::string& longName,
                                               const std::string& shortName) const {
    const auto found = options.find(longName);
    // The long name wins even when the short one came later on the command line.
    return found != options.end() ? found->second : options.at(shortName);
}

void CommandLineArgument::parse(int argc, char** argv, const std::set<std::string>& flags) {
    // The option named by the previous token, still waiting for its value; empty when none.
    std::string pending;
    for (int i = 1; i < argc; ++i) {
        std::string token = argv[i] != nullptr ? argv[i] : "";
        // A value cannot begin with a dash: in "-t -5", t holds "true" and 5 becomes an option
        // name.
        if (startsWith(token, "-")) {
            if (!pending.empty()) {
                options[pending] = "true";
            }
            pending = OptionName(token);
            // A flag is stored at once and leaves nothing pending: with "tree" a flag, "--tree
            // app" makes app positional; otherwise app would be the value of tree.
            if (flags.count(pending) != 0) {
                options[pending] = "true";
                pending.clear();
            }
        } else if (!pending.empty()) {
            options[pending] = std::move(token);
            pending.clear();
        } else {
            args.push_back(std::move(token));
        }
    }
    if (!pending.empty()) {
        options[pending] = "true";
    }
}
