#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/mapped_append_file.h"
#include "platform/writing_record.h"

namespace {

// A logs/ directory in the temporary directory that holds `count` other logs.
std::string LogsDirectoryWith(std::size_t count) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("vesk-bench-logs-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    if (!std::filesystem::exists(directory)) {
        std::filesystem::create_directories(directory);
        for (std::size_t index = 0; index < count; ++index) {
            char name[32];
            std::snprintf(name, sizeof name, "old-%06zu.log", index);
            std::FILE* file = std::fopen((directory / name).c_str(), "w");
            std::fclose(file);
        }
    }
    return directory.string();
}

// What the record of the logs being written costs a run: taking a slot, with the repair of
// what killed runs left, and clearing it, with this many other logs in the directory.
void BM_WritingRecord(benchmark::State& state) {
    const std::string directory = LogsDirectoryWith(static_cast<std::size_t>(state.range(0)));
    const std::string path = directory + "/run.log";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    for (auto _ : state) {
        vesk::WritingRecord record;
        const bool taken = record.Take(path, fd);
        record.Start(0, 0);
        record.Clear();
        benchmark::DoNotOptimize(taken);
    }
    ::close(fd);
    state.SetLabel(std::to_string(state.range(0)) + " other logs");
}
BENCHMARK(BM_WritingRecord)->Arg(0)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A run's whole use of its log without entries: open, lock, record, map, cut and close.
void BM_OpenAndCloseLog(benchmark::State& state) {
    const std::string directory = LogsDirectoryWith(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        vesk::MappedAppendFile log;
        log.Open(directory + "/run.log");
        log.Append("entry\n", 6);
        log.Close();
    }
    std::filesystem::remove(directory + "/run.log");
    state.SetLabel(std::to_string(state.range(0)) + " other logs");
}
BENCHMARK(BM_OpenAndCloseLog)->Arg(0)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
