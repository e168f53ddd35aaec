/*
 * Parses a JSON text, changes one field in a copy and prints the original before the copy; a
 * failed parse ends it with status 1 and no output.
 */
#include <velum/velum.hpp>

#include <cstdio>
#include <iterator>
#include <string>

// Reads a document, changes it through a copy, writes both: prints the two texts.
int main() {
    const std::string text = R"({"name":"consumer","tags":["a","b"]})";
    velum::Value original;
    velum::Parser parser;
    if (!parser.parse(&original, nullptr, text.begin(), text.end(), velum::ParseOption(),
                      nullptr)) {
        return 1;
    }

    velum::Value changed = original;
    changed["name"] = "changed";

    std::string out;
    velum::Serializer().serialize(std::back_inserter(out), original, velum::SerializeOption(),
                                  nullptr);
    // Only the line feed between the texts is added here; puts adds the last one.
    out += '\n';
    velum::Serializer().serialize(std::back_inserter(out), changed, velum::SerializeOption(),
                                  nullptr);
    std::puts(out.c_str());
    return 0;
}
