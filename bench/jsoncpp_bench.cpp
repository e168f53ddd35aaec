// jsoncpp: CharReader into a Json::Value, StreamWriter without and with indentation. It has no
// event or validation mode.

#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

#include "registry.hpp"

namespace bench {
namespace {

Json::Value ReadTree(Json::CharReader& reader, const std::string& text) {
    Json::Value root;
    std::string errors;
    reader.parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
}

// newStreamWriter returns a raw pointer that the caller owns. The shared_ptr frees it and, unlike
// a unique_ptr, lets a lambda that holds the writer be copied.
std::shared_ptr<Json::StreamWriter> MakeWriter(const char* indentation) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    return std::shared_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

std::string Write(Json::StreamWriter& writer, const Json::Value& root) {
    std::ostringstream out;
    writer.write(root, &out);
    return out.str();
}

}  // namespace

// The reader and both writers are made once per corpus, outside the timed loops, and live on in
// the lambdas' shared_ptr copies after this function returns.
void RegisterJsonCpp(const Corpus& corpus) {
    constexpr char kLibrary[] = "jsoncpp";
    const std::string& text = corpus.text;
    const std::shared_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // text refers to corpus.text, so the corpus must outlive the registered benchmarks; reader is
    // captured by value to share its ownership.
    const auto read = [&text, reader] {
        return ReadTree(*reader, text);
    };
    RegisterTreeRead(corpus, kLibrary, read);
    const auto compact = MakeWriter("");
    const auto pretty = MakeWriter("  ");
    RegisterWrite(corpus, kWriteCompact, kLibrary, read,
                  [compact](const Json::Value& root) { return Write(*compact, root); });
    RegisterWrite(corpus, kWritePretty, kLibrary, read,
                  [pretty](const Json::Value& root) { return Write(*pretty, root); });
}

}  // namespace bench
