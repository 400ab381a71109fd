#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/micro/bench_data.h"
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

}  // namespace
