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
    std::uint64_t split = 0;    // cuts of over-long source lines, one a further piece
    // A run whose index does not fit under its memory cap reads the source in passes; a run in
    // memory has one.
    unsigned pass = 1;
    unsigned passes = 1;
    // Known only at the end:
    std::uint64_t sourceBytes = 0;   // the bytes read from the source, line breaks included
    std::uint64_t bytesWritten = 0;  // the destination's bytes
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
    /// In a batch run, which shows no filter warning: the filter file that the settings name
    /// (not the standard one) could not be opened, for `error` (an errno value), and the run
    /// goes on with the standard filter file, or without rules when that is missing too.
    virtual void OnStandardFilterInstead(const std::string& /*path*/, int /*error*/) {}

    /// The source, which can be read only once (standard input, a pipe), is copied whole to a
    /// temporary file in `directory` before the run reads it, since a run under --memory may
    /// read it more than once.
    virtual void OnSpoolingSource(const std::string& /*source*/, const std::string& /*directory*/) {
    }

    /// The run's progress so far. Called often: keep it cheap.
    virtual void OnProgress(const RunProgress&) {}

    /// The run reached its end: what it counted, the counts known only at the end included.
    virtual void OnFinished(const RunProgress&) {}
};

}  // namespace vesk
