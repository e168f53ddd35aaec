#ifndef STOPWELL_BENCH_REGISTRY_HPP
#define STOPWELL_BENCH_REGISTRY_HPP

// Naming and registering the benchmarks: "corpus/operation/library", so that one run holds every
// library's figure for the same document and operation, and the table can set them side by side.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "corpus.hpp"
#include "heap_usage.hpp"

namespace bench {

// The operations, in the order of the table.
inline constexpr char kReadTree[] = "read_tree";  // text to tree, the tree destroyed too
inline constexpr char kReadEvents[] =
    "read_events";  // text to events for a receiver that does nothing
inline constexpr char kReadVirtualEvents[] =
    "read_events_virtual";  // the same through a receiver of virtual operations
inline constexpr char kValidate[] = "validate";           // text checked, nothing built or sent
inline constexpr char kWriteCompact[] = "write_compact";  // tree to a new compact text
inline constexpr char kWritePretty[] = "write_pretty";  // tree to a new text indented by two spaces

// The counter that holds the heap one tree keeps while it lives.
inline constexpr char kTreeBytes[] = "tree_bytes";

inline std::string BenchmarkName(const Corpus& corpus, const char* operation, const char* library) {
    return corpus.name + "/" + operation + "/" + library;
}

// Times body() once per iteration. Throughput is counted in bytes of the corpus document for
// every operation, writing included, so MB/s compares documents handled per second even where
// two libraries print the same numbers with different digits.
template <class Body>
void Register(const Corpus& corpus, const char* operation, const char* library, Body body) {
    benchmark::RegisterBenchmark(
        BenchmarkName(corpus, operation, library).c_str(),
        [&corpus, body](benchmark::State& state) mutable {
            for (auto _ : state) {
                body();
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(corpus.text.size()));
        });
}

// Reading into a tree: read() returns the tree, which dies within the iteration, as a user pays
// it. After the timed loop, one tree made by hold() is kept alive while the heap is measured;
// hold() differs from read() only for a library whose timed loop reuses a parser that owns the
// tree, where hold() makes a fresh parser so that its buffers count.
template <class Read, class Hold>
void RegisterTreeRead(const Corpus& corpus, const char* library, Read read, Hold hold) {
    benchmark::RegisterBenchmark(
        BenchmarkName(corpus, kReadTree, library).c_str(),
        [&corpus, read, hold](benchmark::State& state) mutable {
            for (auto _ : state) {
                auto tree = read();
                benchmark::DoNotOptimize(tree);
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(corpus.text.size()));
            const std::size_t before = HeapBytesInUse();
            auto held = hold();
            benchmark::DoNotOptimize(held);
            state.counters[kTreeBytes] = static_cast<double>(HeapBytesInUse() - before);
        });
}

template <class Read>
void RegisterTreeRead(const Corpus& corpus, const char* library, Read read) {
    RegisterTreeRead(corpus, library, read, read);
}

// Writing: make() builds the library's tree before the timed loop (not timed); write(tree) makes
// the text once per iteration, in a new string or buffer as a user would.
template <class Make, class Write>
void RegisterWrite(const Corpus& corpus, const char* operation, const char* library, Make make,
                   Write write) {
    benchmark::RegisterBenchmark(
        BenchmarkName(corpus, operation, library).c_str(),
        [&corpus, make, write](benchmark::State& state) mutable {
            const auto tree = make();
            for (auto _ : state) {
                auto text = write(tree);
                benchmark::DoNotOptimize(text);
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                    static_cast<int64_t>(corpus.text.size()));
        });
}

// One function per library registers its benchmarks for a corpus.
void RegisterVelum(const Corpus& corpus);
void RegisterNlohmann(const Corpus& corpus);
void RegisterRapidJson(const Corpus& corpus);
void RegisterBoostJson(const Corpus& corpus);
void RegisterJsonCpp(const Corpus& corpus);
void RegisterSimdjson(const Corpus& corpus);

}  // namespace bench

#endif  // STOPWELL_BENCH_REGISTRY_HPP
