// One document read by one streaming reader, once for instruction counts that the machine's
// noise does not move:
//
//     valgrind --tool=callgrind --toggle-collect=measured_run build/bench/bin/json_once
//         LIBRARY MODE FILE       (one command line)
//
// or TIMES times in one process, for timing two builds or two libraries in pairs of whole
// processes (hyperfine -N 'A/json_once velum events FILE 500' 'B/json_once velum events FILE 500'),
// where the start-up and the file's reading weigh little:
//
//     build/bench/bin/json_once LIBRARY MODE FILE TIMES
//
// LIBRARY is velum, RapidJSON or Boost.JSON; MODE is events (a receiver that does nothing, called
// directly), virtual (velum's receiver through the virtual base; the peers read as for events) or
// validate (velum with neither output nor receiver; the peers have no such mode and read with
// their null handlers). Only measured_run is counted: not the file's reading, nor start-up.

#include <rapidjson/reader.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "boost_null_handler.hpp"
#include "velum/velum.hpp"

namespace {

struct NullReceiver final : velum::StaticParseHandler {};
struct NullVirtualReceiver final : velum::AbstractParseHandler {};

template <class Receiver>
bool ReadVelum(const std::string& text, Receiver* receiver) {
    return velum::Parser().parse(nullptr, receiver, text.begin(), text.end(),
                                 velum::ParseOption::kStrict, nullptr);
}

}  // namespace

// A plain C name, so that callgrind's --toggle-collect can name it.
extern "C" [[gnu::noinline]] bool measured_run(const std::string* library, const std::string* mode,
                                               const std::string* text) {
    if (*library == "velum") {
        if (*mode == "events") {
            NullReceiver receiver;
            return ReadVelum(*text, &receiver);
        }
        if (*mode == "virtual") {
            NullVirtualReceiver receiver;
            return ReadVelum(*text, static_cast<velum::AbstractParseHandler*>(&receiver));
        }
        return ReadVelum(*text, static_cast<velum::AbstractParseHandler*>(nullptr));
    }
    if (*library == "RapidJSON") {
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text->c_str());
        return !reader.Parse(stream, handler).IsError();
    }
    return bench::BoostReadWithNullHandler(*text);
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(
            stderr,
            "usage: json_once velum|RapidJSON|Boost.JSON events|virtual|validate FILE [TIMES]\n");
        return 2;
    }
    const std::string library = argv[1];
    const std::string mode = argv[2];
    std::ifstream file(argv[3], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string document = text.str();
    const long times = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 1;
    bool ok = true;
    for (long i = 0; i < times; ++i) {
        ok = measured_run(&library, &mode, &document) && ok;
    }
    return ok ? 0 : 1;
}
