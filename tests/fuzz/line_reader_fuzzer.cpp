// CLineReader on a file whose reads the system answers in pieces: the lines, their numbers and
// the overflow warnings must be those of the same file read whole, and those of the plain
// reference reader. Built with -Wl,--wrap=read.
//
// Input: byte 0 chooses the buffer size, byte 1 how many of the next bytes are piece sizes
// (0 makes a read fail with EINTR); the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/line_reader.h"
#include "engine/run.h"
#include "tests/engine/linear_walk.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/visible_bytes.h"

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

namespace {

// While a file is read in pieces, every read of the process returns at most the next piece's
// size: the reader under test is the only one reading then.
std::vector<unsigned> g_pieces;
std::size_t g_nextPiece = 0;

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (g_pieces.empty()) {
        return __real_read(fd, buffer, count);
    }
    const unsigned piece = g_pieces[g_nextPiece++ % g_pieces.size()];
    if (piece == 0) {
        errno = EINTR;
        return -1;
    }
    return __real_read(fd, buffer, std::min<size_t>(count, piece));
}

namespace vesk {
namespace {

// What a reader delivered: the lines with their numbers, and each warning with the number of
// lines delivered before it.
struct Delivered {
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    std::vector<std::pair<std::size_t, std::string>> warnings;

    bool operator==(const Delivered&) const = default;
};

std::string Describe(const Delivered& delivered) {
    std::string text;
    for (const auto& [number, line] : delivered.lines) {
        text.append("(").append(std::to_string(number)).append(" ");
        text.append(test::Visible(line)).append(")");
    }
    for (const auto& [place, warning] : delivered.warnings) {
        text.append(" [before ").append(std::to_string(place)).append(": ");
        text.append(warning).append("]");
    }
    return text;
}

// All lines of `path`, through ReadLine or, gathered in one text, through AppendLine.
Delivered ReadAll(std::uint32_t bufferSize, const std::string& path, bool append) {
    CLineReader reader(bufferSize);
    Delivered delivered;
    reader.SetWarningHandler([&delivered](const std::string& title, const std::string& text) {
        test::Require(title == "Warning !", [&] { return "warning title " + title; });
        delivered.warnings.emplace_back(delivered.lines.size(), text);
    });
    test::Require(reader.Open(path), [&] { return "cannot open " + path; });
    std::string line;
    std::string gathered;
    for (;;) {
        const std::size_t start = gathered.size();
        const std::uint64_t number = append ? reader.AppendLine(gathered) : reader.ReadLine(line);
        if (append) {
            line = gathered.substr(start);
        }
        if (number == 0) {
            test::Require(line.empty(), [&] { return "a line with the end: " + line; });
            break;
        }
        delivered.lines.emplace_back(number, line);
    }
    test::Require(reader.ReadLine(line) == 0 && line.empty(),
                  [] { return std::string("a line after the end"); });
    test::Require(
        delivered.warnings.empty() || reader.LastWarning() == delivered.warnings.back().second,
        [&] { return "last warning " + reader.LastWarning(); });
    return delivered;
}

Delivered ReadReference(std::uint32_t bufferSize, const std::string& content) {
    test::ReferenceReader reader(content, bufferSize);
    Delivered delivered;
    std::vector<std::string> warnings;
    std::string line;
    while (const std::uint32_t number = reader.ReadLine(line, warnings)) {
        for (std::size_t index = delivered.warnings.size(); index < warnings.size(); ++index) {
            delivered.warnings.emplace_back(delivered.lines.size(), warnings[index]);
        }
        delivered.lines.emplace_back(number, line);
    }
    return delivered;
}

}  // namespace
}  // namespace vesk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk;
    static const test::TempDir dir;
    if (size < 2) {
        return 0;
    }
    // Small buffers reach chunk ends and overflows with short inputs; the run's size too.
    const std::uint32_t bufferSize = data[0] < 200 ? 2 + data[0] % 62 : kReaderBufferSize;
    const std::size_t pieceCount = std::min<std::size_t>(data[1] % 8, size - 2);
    std::vector<unsigned> pieces(data + 2, data + 2 + pieceCount);
    if (std::all_of(pieces.begin(), pieces.end(), [](unsigned piece) { return piece == 0; })) {
        pieces.push_back(1);  // every read failing with EINTR would never end
    }
    const std::string content(reinterpret_cast<const char*>(data) + 2 + pieceCount,
                              size - 2 - pieceCount);

    const std::string path = dir.Write("list", content);
    const Delivered expected = ReadReference(bufferSize, content);
    const Delivered read = ReadAll(bufferSize, path, false);
    test::Require(read == expected, [&] {
        return "read whole with buffer " + std::to_string(bufferSize) + ":\n  " + Describe(read) +
               "\nreference:\n  " + Describe(expected);
    });
    g_pieces = pieces;
    g_nextPiece = 0;
    const Delivered readInPieces = ReadAll(bufferSize, path, true);
    g_pieces.clear();
    test::Require(readInPieces == read, [&] {
        return "read in pieces with buffer " + std::to_string(bufferSize) + ":\n  " +
               Describe(readInPieces) + "\nread whole:\n  " + Describe(read);
    });
    return 0;
}
