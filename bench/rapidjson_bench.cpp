// RapidJSON with its default flags: Document::Parse, Reader with BaseReaderHandler (events and
// validation alike: the reader has no mode without a handler), Writer and PrettyWriter.

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "registry.hpp"

namespace bench {
namespace {

// A Document cannot be copied, only moved. It takes the allocator that owns its nodes along, so
// the returned tree stays valid.
rapidjson::Document ReadTree(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    return document;
}

bool ReadWithNullHandler(const std::string& text) {
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    // StringStream takes no length and reads up to the terminating null character, which c_str()
    // guarantees. It points into text without copying it.
    rapidjson::StringStream stream(text.c_str());
    return !reader.Parse(stream, handler).IsError();
}

// Accept walks the tree and sends it to the writer as events, the same kind that Reader sends to a
// handler. The writer keeps only a pointer to buffer, which is handed to the caller without
// copying its text.
rapidjson::StringBuffer WriteCompact(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer;
}

rapidjson::StringBuffer WritePretty(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // PrettyWriter indents by four spaces unless told otherwise, so this must come before Accept
    // for the output to use two.
    writer.SetIndent(' ', 2);
    document.Accept(writer);
    return buffer;
}

}  // namespace

void RegisterRapidJson(const Corpus& corpus) {
    constexpr char kLibrary[] = "RapidJSON";
    const std::string& text = corpus.text;
    RegisterTreeRead(corpus, kLibrary, [&text] { return ReadTree(text); });
    Register(corpus, kReadEvents, kLibrary,
             [&text] { benchmark::DoNotOptimize(ReadWithNullHandler(text)); });
    Register(corpus, kValidate, kLibrary,
             [&text] { benchmark::DoNotOptimize(ReadWithNullHandler(text)); });
    // Captures a reference to corpus.text, not to a local, so it stays usable after this function
    // returns as long as the corpus lives.
    const auto make = [&text] {
        return ReadTree(text);
    };
    RegisterWrite(corpus, kWriteCompact, kLibrary, make, WriteCompact);
    RegisterWrite(corpus, kWritePretty, kLibrary, make, WritePretty);
}

}  // namespace bench
