/*
 * Turns the counts of a run into one terminal line that is redrawn in place, and into a closing
 * summary. Update decides whether a redraw is due, FormatProgress builds text that fits the
 * measured width, and Write sends it after a sequence that clears the old line. While the line is
 * on the screen, the output's handle is registered with InterruptCleanup; Erase and the destructor
 * withdraw it. The two Format functions keep no state and take the elapsed time as an argument, so
 * they depend on no clock.
 */
#include "ui/terminal_progress.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/interrupt_cleanup.h"
#include "platform/terminal.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirstDrawAfter = 500ms;
constexpr auto kRedrawEvery = 100ms;

// Back to the start of the line and clear it.
constexpr const char* kEraseLine = "\r\033[K";

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The result ends in a space because the caller appends "lines/s": 1,200,000 becomes "1.2 M " and
// 850 becomes "850 ".
std::string Rate(double linesPerSecond) {
    char text[32];
    if (linesPerSecond >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f M ", linesPerSecond / 1e6);
    } else if (linesPerSecond >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f k ", linesPerSecond / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f ", linesPerSecond);
    }
    return text;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds) {
    // Converting a negative double to an unsigned type is undefined, so it becomes 0 first.
    // Fractions are cut off: 3725.9 gives 3725, shown as "1:02:05".
    const auto whole = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// Columns on the terminal: the bytes that start a UTF-8 character.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx; the mask leaves 0x80 for those alone,
        // and the comparison adds 0 or 1.
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return columns;
}

// The start of `text` that fits `columns`, cut between characters.
std::string CutTo(const std::string& text, std::size_t columns) {
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // `taken` grows only at the first byte of a character, since && skips the increment for
        // the others. With two columns, the third character's first byte stops the loop, so the
        // cut keeps the second character's trailing bytes.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && taken++ == columns) {
            return text.substr(0, at);
        }
    }
    return text;
}

}  // namespace

std::string FormatProgress(const RunProgress& progress, double seconds, const ProgressStyle& style,
                           std::optional<double> passSeconds) {
    const auto number = [&](std::uint64_t value) { return GroupDigits(value, style.grouping); };
    // The parts in the order shown, each with its rank: the lower goes first when room is short.
    struct Part {
        std::string text;
        int rank;
    };
    // A part that is never filled in keeps an empty text, and the loop below leaves it out.
    std::array<Part, 5> parts{};
    // A run in partitions reads its lines once a pass: the share, the rate and the time left
    // are the pass's.
    const bool passes = progress.passes > 1;
    const double rateSeconds = passes ? passSeconds.value_or(seconds) : seconds;
    parts[0] = {"vesk: " +
                    (passes ? "pass " + std::to_string(progress.pass) + " of " +
                                  std::to_string(progress.passes) + ", "
                            : std::string()) +
                    number(progress.linesRead) + " lines read",
                5};
    std::optional<double> share;
    if (progress.sourceSize && *progress.sourceSize > 0) {
        // Line breaks are not counted in bytesRead; one a line is right for most lists.
        const double read = static_cast<double>(progress.bytesRead + progress.linesRead);
        // The added line breaks are an estimate and can pass the true size, as when the last line
        // has none, so the share stops at 1. With 900 bytes and 100 lines read of 4,000, it is
        // 0.25.
        share = std::min(read / static_cast<double>(*progress.sourceSize), 1.0);
        parts[0].text += " (" + std::to_string(static_cast<int>(*share * 100)) + "%)";
    }
    parts[1] = {number(progress.duplicates) + " duplicates", 2};
    if (seconds > 0) {
        parts[3] = {Duration(seconds) + " elapsed", 3};
    }
    if (rateSeconds > 0) {
        parts[2] = {Rate(static_cast<double>(progress.linesRead) / rateSeconds) + "lines/s", 1};
    }
    // Assumes the rest goes at the speed so far: a quarter read in 10 s leaves 10 * 0.75 / 0.25 =
    // 30 s. A share of 0 would divide by zero.
    if (share && *share > 0 && rateSeconds > 0) {
        parts[4] = {"about " + Duration(rateSeconds * (1 - *share) / *share) + " left" +
                        (passes ? " in this pass" : ""),
                    4};
    }
    // The last column stays free so that the line does not wrap, as "\r" returns only to the start
    // of the current row. A width of 0 or 1 gives 1, which keeps the unsigned subtraction from
    // wrapping round.
    const std::size_t room = style.columns > 1 ? style.columns - 1 : 1;
    // Each turn rebuilds the line from the parts ranked above `rank`: turn 0 takes them all, and
    // turn 4 leaves parts[0] alone.
    for (int rank = 0; rank < 5; ++rank) {
        std::string text;
        for (const Part& part : parts) {
            if (part.rank > rank && !part.text.empty()) {
                text += (text.empty() ? "" : ", ") + part.text;
            }
        }
        if (Columns(text) <= room) {
            return text;
        }
    }
    return CutTo(parts[0].text, room);
}

// Ignored lines are not subtracted, so they count as kept: 1,000 read with 200 duplicates and 50
// removed gives 750 kept. Duplicates and removed lines together must not exceed the lines read.
std::string FormatSummary(const RunProgress& progress, const std::string& outcome, double seconds,
                          const DigitGrouping& grouping) {
    const auto number = [&](std::uint64_t value) { return GroupDigits(value, grouping); };
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    const std::string removed = progress.removed > 0 ? number(progress.removed) + " removed, " : "";
    const std::string passes =
        progress.passes > 1 ? " in " + std::to_string(progress.passes) + " passes" : "";
    return "vesk: " + number(progress.linesRead) + " lines read, " +
           number(progress.linesRead - progress.duplicates - progress.removed) + " kept, " +
           number(progress.duplicates) + " dropped as duplicates, " + removed +
           number(progress.ignored) + " ignored; " + outcome + passes + " in " + time;
}

// The default width query captures `fd` itself, not the copy, so `fd` has to stay open on the
// terminal while this object measures.
TerminalProgress::TerminalProgress(int fd, Clock clock, Columns columns, DigitGrouping grouping)
    : m_output(::dup(fd), "standard error"),
      m_clock(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now)),
      m_columns(columns ? std::move(columns) : Columns([fd] { return TerminalColumns(fd); })) {
    m_style.grouping = std::move(grouping);
    WatchTerminalSize();
    MeasureColumns();
    m_start = m_passStart = m_clock();
}

// The body runs before m_output is destroyed, so the handle is withdrawn while it still belongs to
// this object.
TerminalProgress::~TerminalProgress() {
    InterruptCleanup::SetLineToErase(-1);
}

void TerminalProgress::MeasureColumns() {
    m_style.columns = m_columns().value_or(80);
}

void TerminalProgress::Update(const RunProgress& progress) {
    const auto now = m_clock();
    // m_pass starts at 1, so the first pass keeps the start time set in the constructor; each
    // later change of pass restarts the pass's time.
    if (progress.pass != m_pass) {
        m_pass = progress.pass;
        m_passStart = now;
    }
    const bool resized = TerminalResized();
    if (resized) {
        MeasureColumns();
    }
    // m_lastDrawn means nothing before the first draw, hence m_everDrawn. After a draw at 500 ms,
    // an update at 560 ms returns here unless the terminal was resized, and one at 600 ms draws.
    if (now - m_start < kFirstDrawAfter ||
        (m_everDrawn && !resized && now - m_lastDrawn < kRedrawEvery)) {
        return;
    }
    m_lastDrawn = now;
    m_drawn = m_everDrawn = true;
    // Registered before the write, so an interruption in the middle of it already finds the line
    // to erase.
    InterruptCleanup::SetLineToErase(m_output.NativeHandle());
    Write(kEraseLine +
          FormatProgress(progress, Seconds(now - m_start), m_style, Seconds(now - m_passStart)));
}

void TerminalProgress::Erase() {
    if (m_drawn) {
        // m_everDrawn and m_lastDrawn stay as they are, so the redraw interval still holds after
        // an erase.
        m_drawn = false;
        InterruptCleanup::SetLineToErase(-1);
        Write(kEraseLine);
    }
}

void TerminalProgress::Finish(const RunProgress& progress, const std::string& outcome) {
    Erase();
    // Written even when the run was too short for a progress line. The time counts from
    // construction and so spans all passes.
    Write(FormatSummary(progress, outcome, Seconds(m_clock() - m_start), m_style.grouping) + "\n");
}

void TerminalProgress::Write(const std::string& text) {
    // Progress is a courtesy: a terminal that fails to take it must not end the run.
    try {
        m_output.Write(text.data(), text.size());
    } catch (const FileError&) {
    }
}

}  // namespace vesk
