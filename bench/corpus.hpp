#ifndef STOPWELL_BENCH_CORPUS_HPP
#define STOPWELL_BENCH_CORPUS_HPP

#include <string>
#include <vector>

namespace bench {

// One JSON document read whole from the corpus directory.
struct Corpus {
    std::string name;  // the file name without ".json"
    std::string text;
};

// The documents every library reads and writes, in a fixed order: twitter and citm_catalog are
// string-heavy, canada is number-heavy (mostly doubles with many digits).
const std::vector<Corpus>& Corpora();

}  // namespace bench

#endif  // STOPWELL_BENCH_CORPUS_HPP
