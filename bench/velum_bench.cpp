// velum: the writer, compact (option 0) and indented by two spaces (option 0x80).

#include <nlohmann/json.hpp>

#include <iterator>
#include <string>

#include "registry.hpp"
#include "velum/velum.hpp"

namespace bench {
namespace {

// Until velum reads, its trees are built from nlohmann's.
velum::Value Convert(const nlohmann::json& json) {
    velum::Value value;
    switch (json.type()) {
        case nlohmann::json::value_t::boolean: value = json.get<bool>(); break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: value = json.get<int64_t>(); break;
        case nlohmann::json::value_t::number_float: value = json.get<double>(); break;
        case nlohmann::json::value_t::string: value = json.get_ref<const std::string&>(); break;
        case nlohmann::json::value_t::object:
            value.make_object();
            for (const auto& [key, member] : json.items()) value.insert(key, Convert(member));
            break;
        case nlohmann::json::value_t::array:
            value.make_array();
            for (const auto& element : json) value.push_back(Convert(element));
            break;
        default: break;
    }
    return value;
}

std::string Write(const velum::Value& tree, const velum::SerializeOption& option) {
    std::string text;
    velum::Serializer().serialize(std::back_inserter(text), tree, option);
    return text;
}

}  // namespace

void RegisterVelum(const Corpus& corpus) {
    constexpr char kLibrary[] = "velum";
    const std::string& text = corpus.text;
    const auto make = [&text] { return Convert(nlohmann::json::parse(text)); };
    RegisterWrite(corpus, kWriteCompact, kLibrary, make, [](const velum::Value& tree) { return Write(tree, 0); });
    RegisterWrite(corpus, kWritePretty, kLibrary, make, [](const velum::Value& tree) { return Write(tree, 0x80); });
}

}  // namespace bench
