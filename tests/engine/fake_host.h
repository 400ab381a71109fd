#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "tests/engine/run_tunings.h"
#include "tests/support/temp_dir.h"

namespace vesk::test {

/// The start of every fake run: 2024-03-07 09:05:00 UTC, the stamp when TZ is UTC.
inline constexpr std::int64_t kRunStart = 1709802300;
inline constexpr const char* kRunStamp = "03-07-2024 09-05";
inline constexpr const char* kRunLogPath = "logs/03-07-2024 09-05.log";

/// The run log as far as a run under way has written it: the room that the log allocates ahead
/// of its entries reads as NUL bytes until the run closes it.
inline std::string LogSoFar() {
    std::string log = ReadFile(kRunLogPath);
    log.erase(log.find_last_not_of('\0') + 1);
    return log;
}

/// The size of LogSoFar, of a log that held `known` bytes of entries before. Only the bytes
/// after those are read, up to the first block of NUL bytes alone, as no entry of the tests
/// holds so many in a row: reading the whole room at every warning cost a run with many
/// warnings quadratic time.
inline std::uintmax_t LogSizeSoFar(std::uintmax_t known) {
    std::ifstream in(kRunLogPath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(known));
    constexpr std::size_t kBlock = 4096;
    std::uintmax_t size = known;
    std::string block(kBlock, '\0');
    for (std::uintmax_t at = known; in.read(block.data(), kBlock) || in.gcount() > 0;) {
        block.resize(static_cast<std::size_t>(in.gcount()));
        const std::size_t last = block.find_last_not_of('\0');
        if (last == std::string::npos) {
            break;
        }
        size = at + last + 1;
        at += block.size();
        block.resize(kBlock);
    }
    return size;
}

/// An observer that records what the run told it.
class RecordingObserver : public RunObserver {
  public:
    void ShowFilterWarning(const std::string& caption, const std::string& text) override {
        filterWarnings.push_back("ShowFilterWarning " + caption + "|" + text);
        if (onFilterWarning) {
            onFilterWarning();
        }
    }
    void ShowOverflowWarning(const std::string&, const std::string& text) override {
        overflowWarnings.push_back(text);
        logSizeAtWarning.push_back(
            LogSizeSoFar(logSizeAtWarning.empty() ? 0 : logSizeAtWarning.back()));
        warningOffThread |= std::this_thread::get_id() != m_thread;
    }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void OnProgress(const RunProgress& now) override { progress.push_back(now); }

    std::function<void()> onFilterWarning;
    std::vector<std::string> filterWarnings;
    std::vector<std::string> overflowWarnings;
    std::vector<std::uintmax_t>
        logSizeAtWarning;           // how much of the run's log each warning followed
    bool warningOffThread = false;  // a warning came from another thread
    std::vector<std::string> notices;
    std::vector<RunProgress> progress;

  private:
    std::thread::id m_thread = std::this_thread::get_id();
};

/// What a host keeps for its runs: the settings that are not the run's arguments (an empty
/// filter field, ReplaceFirst, an interactive run unless told otherwise), the run log with a
/// fixed clock, an observer that records, and a tuning that does not depend on the machine.
struct FakeHost {
    FakeHost() { settings.filterFile.clear(); }

    void Run(std::string source, std::string destination, std::string ignore) {
        settings.source = std::move(source);
        settings.destination = std::move(destination);
        settings.ignore = std::move(ignore);
        RunDedup(settings, observer, log, tuning);
    }

    RunSettings settings;
    RunTuning tuning = kInStepTuning;
    RecordingObserver observer;
    CRunLog log{[] { return kRunStart; }};
};

}  // namespace vesk::test
