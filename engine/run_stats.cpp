/*
 * Turns a finished run's settings, counts and measures into one line of JSON and writes it out.
 * TryWriteRunStats drives the rest: it takes the measures, has FormatRunStats build the text and
 * hands that to WriteRunStats, turning a FileError into a returned message. The source and
 * destination go through JsonString, which uses Utf8Length to tell whole characters from stray
 * bytes.
 */
#include "engine/run_stats.h"

#include <unistd.h>

#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/peak_memory.h"

namespace vesk {
namespace {

// The length of the UTF-8 character that starts `text` at `at`, or 0 when none does.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the text must not be read past it.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // E2 82 AC gives 2, then 0x82, then 0x20AC, which is at least 0x800, so the length is 3; E0 80
    // 80 gives 0 and is refused as overlong.
    return code >= minimum && code <= 0x10FFFF && !surrogate ? length : 0;
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            // Only one byte is skipped, so a whole character right after a bad byte is still
            // found.
            json += "\\ufffd";
            ++at;
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
            ++at;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            json += escaped;
            ++at;
        } else {
            json.append(text.substr(at, length));
            at += length;
        }
    }
    return json + "\"";
}

}  // namespace

std::string FormatRunStats(const RunSettings& settings, const RunProgress& counts,
                           const RunMeasures& measures) {
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", measures.seconds);
    const bool replaceFirst = settings.policy == DuplicatePolicy::ReplaceFirst;
    // The kept lines are derived: 10 read, 3 duplicates and 2 removed give 5. The subtraction is
    // unsigned, so duplicates and removed together must not exceed the lines read.
    return "{\"source\": " + JsonString(settings.source) +
           ", \"destination\": " + JsonString(settings.destination) + ", \"policy\": \"" +
           (replaceFirst ? "ReplaceFirst" : "ReplaceLast") +
           "\", \"lines_read\": " + number(counts.linesRead) +
           ", \"kept\": " + number(counts.linesRead - counts.duplicates - counts.removed) +
           ", \"duplicates\": " + number(counts.duplicates) +
           ", \"removed\": " + number(counts.removed) + ", \"ignored\": " + number(counts.ignored) +
           ", \"split\": " + number(counts.split) +
           ", \"bytes_read\": " + number(counts.sourceBytes) +
           ", \"bytes_written\": " + number(counts.bytesWritten) + ", \"seconds\": " + seconds +
           ", \"peak_memory_bytes\": " + number(measures.peakMemoryBytes) + "}";
}

void WriteRunStats(const RunSettings& settings, const std::string& json) {
    const std::string line = json + "\n";
    if (settings.statsPath.empty()) {
        // Close then ends only the duplicate, and the process's own standard error stays open.
        File standardError(::dup(STDERR_FILENO), "standard error");
        standardError.Write(line.data(), line.size());
        standardError.Close();
        return;
    }
    AtomicFile file(settings.statsPath);
    file.Write(line.data(), line.size());
    // Until Commit, a replacement file exists only under a temporary name, and the destructor
    // removes it.
    file.Commit();
}

std::optional<std::string> TryWriteRunStats(const RunSettings& settings, const RunProgress& counts,
                                            std::chrono::steady_clock::time_point start) {
    if (!settings.stats) {
        return std::nullopt;
    }
    // Taken before formatting and writing, which therefore do not count in the time.
    const RunMeasures measures{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        PeakMemoryBytes()};
    try {
        WriteRunStats(settings, FormatRunStats(settings, counts, measures));
    } catch (const FileError& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace vesk
