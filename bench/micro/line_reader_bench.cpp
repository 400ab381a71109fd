#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/micro/bench_data.h"
#include "engine/line_batch.h"
#include "engine/line_reader.h"

namespace {

// A whole generated list of one million lines, read line by line as a run reads its source.
void BM_ReadLine(benchmark::State& state) {
    const bool crlf = state.range(0) != 0;
    const std::string& path = vesk::bench::SampleListFile(1'000'000, crlf);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        vesk::CLineReader reader(2048);
        reader.Open(path);
        std::string line;
        while (reader.ReadLine(line) != 0) {
            ++lines;
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    state.SetLabel(crlf ? "CR LF" : "LF");
}
BENCHMARK(BM_ReadLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same list read into batches on one thread: by lines, as a pipe is, or in pieces that are
// then split, as a run's threads split a regular file (the time is all their threads' together).
void BM_ReadBatches(benchmark::State& state) {
    const bool crlf = state.range(0) != 0;
    const bool inPieces = state.range(1) != 0;
    const std::string& path = vesk::bench::SampleListFile(1'000'000, crlf);
    std::uint64_t lines = 0;
    vesk::LineBatch batch;
    for (auto _ : state) {
        vesk::CLineReader reader(2048);
        reader.Open(path);
        do {
            if (inPieces) {
                batch.ReadPiece(reader);
                batch.SplitPiece();
            } else {
                batch.Fill(reader);
            }
            lines += batch.Size();
        } while (!batch.ReachedEnd());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    state.SetLabel(std::string(crlf ? "CR LF" : "LF") + (inPieces ? ", in pieces" : ", by lines"));
}
BENCHMARK(BM_ReadBatches)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
