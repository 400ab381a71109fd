/*
 * Times the making of comparison forms in two ways over the same 100,000 generated lines: through
 * a free function that is given the rules on each call, and through a RuleSet built before the
 * timed loop. The benchmark argument picks the rules, 0 for an empty list and 1 for the
 * benchmarks' filter file, so the runs can be compared in pairs.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/micro/bench_data.h"
#include "engine/filter_rules.h"

namespace {

constexpr std::size_t kLines = 100'000;

const vesk::TextArray& RulesFor(const benchmark::State& state) {
    // Static because a reference to it is returned.
    static const vesk::TextArray none;
    return state.range(0) == 0 ? none : vesk::bench::TenRules();
}

// The comparison form as a fresh string per line, as a single comparison makes it.
void BM_NormaliseLine(benchmark::State& state) {
    const std::vector<std::string>& lines = vesk::bench::SampleLines(kLines, 2);
    const vesk::TextArray& rules = RulesFor(state);
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // Keeps the compiler from dropping a result that nothing else reads.
            benchmark::DoNotOptimize(vesk::NormaliseLine(line, rules));
        }
    }
    // Counts lines, not passes over the list, so the reported rate is lines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetLabel(state.range(0) == 0 ? "no rules" : "10 rules + cut marker");
}
BENCHMARK(BM_NormaliseLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The comparison form through rules split once, into reused buffers, as a run makes it.
void BM_RuleSetNormalise(benchmark::State& state) {
    const std::vector<std::string>& lines = vesk::bench::SampleLines(kLines, 2);
    const vesk::RuleSet rules(RulesFor(state));
    vesk::RuleSet::Scratch scratch;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(rules.Normalise(line, scratch));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetLabel(state.range(0) == 0 ? "no rules" : "10 rules + cut marker");
}
BENCHMARK(BM_RuleSetNormalise)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
