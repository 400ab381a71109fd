/*
 * Builds the input of the benchmarks on first use and hands out references to it, so later calls
 * with the same arguments cost a lookup. Function-local statics hold the data until the process
 * ends, and both maps are keyed by the arguments. Nothing locks the maps, so calls from several
 * threads must not overlap.
 */
#include "bench/micro/bench_data.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include <unistd.h>

#include "bench/list_generator.h"
#include "engine/filter_rules.h"
#include "engine/line_reader.h"

namespace vesk::bench {
namespace {

// Removes the temporary lists when the process ends.
class TempFiles {
  public:
    ~TempFiles() {
        for (const auto& [key, path] : m_paths) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    std::map<std::pair<std::size_t, bool>, std::string> m_paths;
};

}  // namespace

const std::vector<std::string>& SampleLines(std::size_t count, int repeatPercent) {
    static std::map<std::pair<std::size_t, int>, std::vector<std::string>> samples;
    auto [place, made] = samples.try_emplace({count, repeatPercent});
    if (made) {
        ListOptions options;
        options.lines = count;
        // Dividing by 100.0 keeps the fraction: 2 becomes 0.02, where whole-number division would
        // give 0.
        options.repeatShare = repeatPercent / 100.0;
        ListGenerator generator(options);
        place->second.resize(count);
        for (std::string& line : place->second) {
            generator.NextLine(line);
        }
    }
    // std::map does not move its elements, so earlier references stay valid when another pair of
    // arguments is added.
    return place->second;
}

const std::string& SampleListFile(std::size_t lines, bool crlf) {
    static TempFiles files;
    auto [place, made] = files.m_paths.try_emplace({lines, crlf});
    if (made) {
        const std::string name = "vesk-micro-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(lines) + (crlf ? "-crlf.txt" : "-lf.txt");
        place->second = (std::filesystem::temp_directory_path() / name).string();
        ListOptions options;
        options.lines = lines;
        options.crlf = crlf;
        WriteList(options, place->second);
    }
    return place->second;
}

const TextArray& TenRules() {
    // A throw leaves the static uninitialised, so the next call tries to read the file again.
    static const TextArray rules = [] {
        CLineReader reader(2048);
        if (!reader.Open(VESK_BENCH_RULES_FILE)) {
            throw std::runtime_error(std::string(VESK_BENCH_RULES_FILE) + ": cannot be opened");
        }
        TextArray list;
        ReadRuleList(reader, list);
        return list;
    }();
    return rules;
}

}  // namespace vesk::bench
