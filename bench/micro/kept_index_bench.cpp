#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/micro/bench_data.h"
#include "engine/kept_index.h"

namespace {

// One million lines, each looked up and, when new, recorded: the index's work in a run without
// rules, with the index sized for the list (a file) or growing from a small size (a pipe). The
// entry of a line is its position in the list.
void BM_KeptIndexFindOrInsert(benchmark::State& state) {
    const std::vector<std::string>& lines =
        vesk::bench::SampleLines(1'000'000, static_cast<int>(state.range(0)));
    const auto formOf = [&lines](vesk::KeptIndex::Entry entry) -> std::string_view {
        return lines[entry];
    };
    std::size_t found = 0;
    for (auto _ : state) {
        vesk::KeptIndex index;
        if (state.range(1) != 0) {
            index.Clear(lines.size(), lines.size());
        } else {
            index.ClearToGrow(64 * 1024);
        }
        found = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view form = lines[i];
            found += index.FindOrInsert(form, vesk::HashForm(form), i, formOf) != vesk::kNoEntry;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.counters["duplicates"] = static_cast<double>(found);
    state.SetLabel(std::to_string(state.range(0)) + "% repeats, " +
                   (state.range(1) != 0 ? "sized" : "growing"));
}
BENCHMARK(BM_KeptIndexFindOrInsert)->ArgsProduct({{2, 40}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
