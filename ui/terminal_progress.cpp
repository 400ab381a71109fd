#include "ui/terminal_progress.h"

#include <unistd.h>

#include <cstdio>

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

}  // namespace

std::string FormatProgress(const RunProgress& progress, double seconds) {
    std::string text = "vesk: " + std::to_string(progress.linesRead) + " lines read";
    if (progress.sourceSize && *progress.sourceSize > 0) {
        // Line breaks are not counted in bytesRead; one a line is right for most lists.
        const auto percent = (progress.bytesRead + progress.linesRead) * 100 / *progress.sourceSize;
        text += " (" + std::to_string(std::min<std::uint64_t>(percent, 100)) + "%)";
    }
    text += ", " + std::to_string(progress.duplicates) + " duplicates";
    if (seconds > 0) {
        text += ", " + Rate(static_cast<double>(progress.linesRead) / seconds) + "lines/s";
    }
    return text;
}

std::string FormatSummary(const RunProgress& progress, const std::string& outcome, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    const std::string removed =
        progress.removed > 0 ? std::to_string(progress.removed) + " removed, " : "";
    return "vesk: " + std::to_string(progress.linesRead) + " lines read, " +
           std::to_string(progress.linesRead - progress.duplicates - progress.removed) + " kept, " +
           std::to_string(progress.duplicates) + " dropped as duplicates, " + removed +
           std::to_string(progress.ignored) + " ignored; " + outcome + " in " + time;
}

TerminalProgress::TerminalProgress(int fd, Clock clock)
    : m_output(::dup(fd), "standard error"),
      m_clock(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now)) {
    m_start = m_clock();
}

void TerminalProgress::Update(const RunProgress& progress) {
    const auto now = m_clock();
    if (now - m_start < kFirstDrawAfter || (m_everDrawn && now - m_lastDrawn < kRedrawEvery)) {
        return;
    }
    m_lastDrawn = now;
    m_drawn = m_everDrawn = true;
    Write(kEraseLine + FormatProgress(progress, Seconds(now - m_start)));
}

void TerminalProgress::Erase() {
    if (m_drawn) {
        m_drawn = false;
        Write(kEraseLine);
    }
}

void TerminalProgress::Finish(const RunProgress& progress, const std::string& outcome) {
    Erase();
    Write(FormatSummary(progress, outcome, Seconds(m_clock() - m_start)) + "\n");
}

void TerminalProgress::Write(const std::string& text) {
    // Progress is a courtesy: a terminal that fails to take it must not end the run.
    try {
        m_output.Write(text.data(), text.size());
    } catch (const FileError&) {
    }
}

}  // namespace vesk
