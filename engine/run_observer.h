#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

/// How far a run has come; given to the observer after each block of source lines.
struct RunProgress {
    std::uint64_t linesRead = 0;              // delivered source lines handled so far
    std::uint64_t bytesRead = 0;              // their bytes, line breaks not counted
    std::optional<std::uint64_t> sourceSize;  // when the source is a regular file
    std::uint64_t duplicates = 0;
    std::uint64_t ignored = 0;
    std::uint64_t removed = 0;  // lines dropped for a removal list
};

/// What a run must ask of the person who started it. Every call comes from the run's thread,
/// in its place among the run's log entries.
class RunObserver {
  public:
    virtual ~RunObserver() = default;

    /// The warning about an unreadable filter file; asked in interactive runs only. Returns
    /// once it is dismissed.
    virtual void ShowFilterWarning(const std::string& caption, const std::string& text) = 0;

    /// A line reader's warning about a line longer than its buffer (title, text). Returns once
    /// it is dismissed, or at once where nobody could dismiss it.
    virtual void ShowOverflowWarning(const std::string& title, const std::string& text) = 0;

    /// A note on how the run goes that asks for nothing: that it waits for another run which
    /// holds the run log ("waiting for another run writing logs/<stamp>.log").
    virtual void ShowNotice(const std::string& text) = 0;

    /// The run's progress so far. Called often: keep it cheap.
    virtual void OnProgress(const RunProgress&) {}
};

}  // namespace vesk
