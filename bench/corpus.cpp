/*
 * Reads the corpus documents into memory and hands out one shared list of them.
 */
#include "corpus.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

Corpus Load(const std::string& name) {
    const std::string path = std::string(STOPWELL_CORPUS_DIR) + "/" + name + ".json";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Corpus{name, text.str()};
}

}  // namespace

const std::vector<Corpus>& Corpora() {
    // Filled on the first call only; later calls return the same vector, so references into it
    // stay valid while benchmarks run.
    static const std::vector<Corpus> corpora = {Load("twitter"), Load("citm_catalog"),
                                                Load("canada")};
    return corpora;
}

}  // namespace bench
