// The JSON benchmarks: every library, every corpus, every operation in one binary, built with the
// same flags. `make bench-json` runs each of them in a process of its own (json_rows.py), so that
// no row meets the heap another left.

#include <benchmark/benchmark.h>

#include "corpus.hpp"
#include "registry.hpp"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("compiler", STOPWELL_BENCH_COMPILER);
    benchmark::AddCustomContext("flags", STOPWELL_BENCH_FLAGS);
    for (const bench::Corpus& corpus : bench::Corpora()) {
        bench::RegisterVelum(corpus);
        bench::RegisterNlohmann(corpus);
        bench::RegisterRapidJson(corpus);
        bench::RegisterBoostJson(corpus);
        bench::RegisterJsonCpp(corpus);
        bench::RegisterSimdjson(corpus);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
