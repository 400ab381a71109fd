// The line reader and its splitter against the plain reference reader: the lines, their
// numbers and the overflow warnings of a file read whole must be the reference's, and so must
// those of the same file read in blocks of a few chunks, of its text given to a splitter in
// parts of the fuzzer's choosing, and of the file read in pieces of those blocks, each split
// apart from the others as the run's threads split them (there by line numbers' texts only,
// and under the exact grammar too), and of the file from a pipe, read in pieces as its writer's
// parts come.
//
// Input: byte 0 chooses the buffer size, byte 1 the reader's block and how many of the next
// bytes are part sizes, in chunks (0 makes an empty part), and of the pipe's parts in bytes;
// the rest is the file.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/line_reader.h"
#include "engine/line_splitter.h"
#include "engine/run.h"
#include "tests/engine/linear_walk.h"
#include "tests/engine/read_in_pieces.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/visible_bytes.h"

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

// All lines of `path`, read in blocks of `readChunks` chunks (0: the reader's own), through
// ReadLine or, gathered in one text, through AppendLine.
Delivered ReadAll(std::uint32_t bufferSize, std::size_t readChunks, const std::string& path,
                  bool append) {
    CLineReader reader(bufferSize, readChunks);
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

// All lines of `content` from a splitter given it in parts of `parts` chunks in turn, each part
// a copy of its own, so that a read past a part's end is caught.
Delivered SplitInParts(std::uint32_t chunkSize, const std::string& content,
                       const std::vector<unsigned>& parts) {
    LineSplitter splitter(chunkSize);
    Delivered delivered;
    std::string line;
    std::unique_ptr<char[]> copy;
    const auto deliver = [&](bool overflow) {
        if (overflow) {
            delivered.warnings.emplace_back(
                delivered.lines.size(),
                "m_pBuffer overflow in line " + std::to_string(splitter.Line()) +
                    " (line length over " + std::to_string(chunkSize) + " chars)");
        }
        delivered.lines.emplace_back(splitter.Line(), std::exchange(line, {}));
    };
    std::size_t at = 0;
    for (std::size_t next = 0;; ++next) {
        std::string_view bytes;
        const LineSplitter::Stop stop = splitter.Next(bytes);
        line.append(bytes);
        if (stop != LineSplitter::Stop::NeedText) {
            deliver(stop == LineSplitter::Stop::Overflow);
            continue;
        }
        if (at == content.size() && next > 0) {
            break;
        }
        const std::size_t size = std::min<std::size_t>(
            content.size() - at, std::size_t{parts[next % parts.size()]} * chunkSize);
        copy = std::make_unique<char[]>(std::max<std::size_t>(size, 1));
        std::copy_n(content.data() + at, size, copy.get());
        splitter.Feed({copy.get(), size});
        at += size;
    }
    if (splitter.Finish()) {
        deliver(false);
    }
    test::Require(line.empty(), [&] { return "bytes after the last line: " + line; });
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
    const std::size_t readChunks = 1 + data[1] / 8 % 4;
    const std::size_t partCount = std::min<std::size_t>(data[1] % 8, size - 2);
    std::vector<unsigned> parts(data + 2, data + 2 + partCount);
    std::vector<std::size_t> pipeParts;
    for (const unsigned part : parts) {
        pipeParts.push_back(1 + part % (4 * bufferSize));
    }
    if (pipeParts.empty()) {
        pipeParts.push_back(bufferSize);
    }
    for (unsigned& part : parts) {
        part %= 4;
    }
    if (std::all_of(parts.begin(), parts.end(), [](unsigned part) { return part == 0; })) {
        parts.push_back(1);  // only empty parts would never end
    }
    const std::string content(reinterpret_cast<const char*>(data) + 2 + partCount,
                              size - 2 - partCount);

    const std::string path = dir.Write("list", content);
    const Delivered expected = ReadReference(bufferSize, content);
    const Delivered read = ReadAll(bufferSize, 0, path, false);
    test::Require(read == expected, [&] {
        return "read whole with buffer " + std::to_string(bufferSize) + ":\n  " + Describe(read) +
               "\nreference:\n  " + Describe(expected);
    });
    const Delivered readInBlocks = ReadAll(bufferSize, readChunks, path, true);
    test::Require(readInBlocks == read, [&] {
        return "read in blocks of " + std::to_string(readChunks) + " chunks of " +
               std::to_string(bufferSize) + ":\n  " + Describe(readInBlocks) + "\nread whole:\n  " +
               Describe(read);
    });
    const Delivered split = SplitInParts(bufferSize, content, parts);
    test::Require(split == read, [&] {
        return "split in parts of chunks of " + std::to_string(bufferSize) + ":\n  " +
               Describe(split) + "\nread whole:\n  " + Describe(read);
    });
    for (const LineGrammar grammar : {LineGrammar::Classic, LineGrammar::Exact}) {
        const test::ReadLines byLines = test::ReadByLines(bufferSize, grammar, path);
        const test::ReadLines inPieces = test::ReadInPieces(bufferSize, readChunks, grammar, path);
        test::Require(inPieces == byLines, [&] {
            return std::string(grammar == LineGrammar::Exact ? "exact " : "") +
                   "read in pieces of " + std::to_string(readChunks) + " chunks of " +
                   std::to_string(bufferSize) + ":\n  " + test::Describe(inPieces) +
                   "\nread by lines:\n  " + test::Describe(byLines);
        });
        const test::ReadLines fromPipe = test::ReadPipeInPieces(
            bufferSize, readChunks, grammar, dir.File("list.fifo"), content, pipeParts);
        test::Require(fromPipe == byLines, [&] {
            return std::string(grammar == LineGrammar::Exact ? "exact " : "") +
                   "read from a pipe in writes of " + std::to_string(pipeParts.front()) +
                   " bytes and on, blocks of " + std::to_string(readChunks) + " chunks of " +
                   std::to_string(bufferSize) + ":\n  " + test::Describe(fromPipe) +
                   "\nread by lines:\n  " + test::Describe(byLines);
        });
    }
    return 0;
}
