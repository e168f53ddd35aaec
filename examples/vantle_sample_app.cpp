// vantle-sample-app: a small application served over the bridge.
//
//   vantle-sample-app --package ID [--log FILE] [--ignore-delete] [--hang]
//                     [--status N] [--reply TEXT] [--ignore-sigterm] [--close-delay MS]
//
// Registers ID, prints "ready" once clients can connect, and answers every
// request with the status (200) and reply text ({}) given. Each request is
// logged to FILE as one JSON object per line. The close request (a path ending
// in "/Application", its parameters an object whose "method" is "DELETE") is
// answered, and then the application exits with status 0, unless
// --ignore-delete is given.
// With --hang it answers nothing and never exits on its own. SIGTERM and
// SIGINT end it cleanly, with status 0; with --ignore-sigterm SIGTERM does
// nothing. With --close-delay it takes MS milliseconds to close once it was
// asked to (by the close request or a signal), as an application that saves
// its work first.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "vantle/vantle.h"
#include "velum/parser.hpp"
#include "velum/serializer.hpp"
#include "velum/value.hpp"

namespace {

struct Settings {
    const char* package = nullptr;
    const char* logPath = nullptr;
    bool ignoreDelete = false;
    bool hang = false;
    int status = 200;
    const char* reply = "{}";
    bool ignoreSigterm = false;
    int closeDelayMs = 0;
};

struct Application {
    Settings settings;
    FILE* log = nullptr;
    VtlService* service = nullptr;
};

constexpr std::string_view kClosePathSuffix = "/Application";

// The service the signal handler stops; cleared before the service is released.
std::atomic<VtlService*> gService{nullptr};

void PrintUsage() {
    std::fputs(
        "usage: vantle-sample-app --package ID [--log FILE] [--ignore-delete] [--hang]\n"
        "                         [--status N] [--reply TEXT] [--ignore-sigterm]\n"
        "                         [--close-delay MS]\n",
        stderr);
}

// A whole decimal number that fits an int: a reply status or a delay.
bool ParseNumber(std::string_view text, int* number) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *number);
    return error == std::errc() && stop == end;
}

bool ParseSettings(int argc, char** argv, Settings* settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--package" && hasValue) {
            settings->package = argv[++i];
        } else if (option == "--log" && hasValue) {
            settings->logPath = argv[++i];
        } else if (option == "--status" && hasValue) {
            if (!ParseNumber(argv[++i], &settings->status)) {
                return false;
            }
        } else if (option == "--close-delay" && hasValue) {
            if (!ParseNumber(argv[++i], &settings->closeDelayMs) || settings->closeDelayMs < 0) {
                return false;
            }
        } else if (option == "--ignore-sigterm") {
            settings->ignoreSigterm = true;
        } else if (option == "--reply" && hasValue) {
            settings->reply = argv[++i];
        } else if (option == "--ignore-delete") {
            settings->ignoreDelete = true;
        } else if (option == "--hang") {
            settings->hang = true;
        } else {
            return false;
        }
    }
    return settings->package != nullptr;
}

// One log line: a JSON object of the request's texts, written compactly.
void WriteLogLine(FILE* log, const VtlRequest& request) {
    velum::Value entry;
    entry["client"] = request.clientName;
    entry["target"] = request.target;
    entry["path"] = request.path;
    entry["params"] = request.params;
    entry["payload"] = request.payload;
    std::string line;
    velum::Serializer().serialize(std::back_inserter(line), entry, velum::SerializeOption::kCompact,
                                  nullptr);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);  // readers follow the log while the application runs
}

// The parameters are JSON: read as such, so that any spacing or member order will do.
bool IsCloseRequest(const VtlRequest& request) {
    const std::string_view path = request.path;
    if (path.size() < kClosePathSuffix.size() ||
        path.substr(path.size() - kClosePathSuffix.size()) != kClosePathSuffix) {
        return false;
    }
    const std::string_view text = request.params;
    velum::Value params;
    if (!velum::Parser().parse(&params, nullptr, text.begin(), text.end(), velum::ParseOption(),
                               nullptr)) {
        return false;
    }
    return params.get("method").string_or("") == "DELETE";
}

void OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context) {
    auto* application = static_cast<Application*>(context);
    const Settings& settings = application->settings;
    if (application->log != nullptr) {
        WriteLogLine(application->log, *request);
    }
    if (settings.hang) {
        return;
    }
    VtlRespond(exchange, settings.status, settings.reply);
    if (IsCloseRequest(*request) && !settings.ignoreDelete) {
        VtlStopServing(application->service);
    }
}

void OnTerminationSignal(int) {
    VtlStopServing(gService.load());
}

void InstallSignalHandlers(bool ignoreSigterm) {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    if (ignoreSigterm) {
        action.sa_handler = SIG_IGN;
    }
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Application application;
    if (!ParseSettings(argc, argv, &application.settings)) {
        PrintUsage();
        return 2;
    }
    const Settings& settings = application.settings;
    if (settings.logPath != nullptr) {
        application.log = std::fopen(settings.logPath, "a");
        if (application.log == nullptr) {
            std::fprintf(stderr, "vantle-sample-app: cannot open %s: %s\n", settings.logPath,
                         std::strerror(errno));
            return 1;
        }
    }
    application.service = VtlRegisterApplication(settings.package);
    if (application.service == nullptr) {
        std::fprintf(stderr, "vantle-sample-app: cannot register %s: %s\n", settings.package,
                     std::strerror(errno));
        return 1;
    }
    gService.store(application.service);
    InstallSignalHandlers(settings.ignoreSigterm);

    std::puts("ready");
    std::fflush(stdout);
    const int served = VtlServeApplication(application.service, OnRequest, &application);
    if (served == 0) {
        std::fprintf(stderr, "vantle-sample-app: serving failed: %s\n", std::strerror(errno));
    }

    // Closing takes its time while the application is still there under its name.
    if (settings.closeDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.closeDelayMs));
    }
    gService.store(nullptr);
    VtlUnregisterApplication(application.service);
    if (application.log != nullptr) {
        std::fclose(application.log);
    }
    return served != 0 ? 0 : 1;
}
