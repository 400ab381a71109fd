#include "tests/engine/read_in_pieces.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/line_batch.h"
#include "engine/line_reader.h"
#include "tests/support/visible_bytes.h"

namespace vesk::test {

ReadLines ReadByLines(std::uint32_t bufferSize, LineGrammar grammar, const std::string& path) {
    CLineReader reader(bufferSize, grammar);
    ReadLines read;
    reader.SetWarningHandler([&read](const std::string&, const std::string& text) {
        read.warnings.emplace_back(read.lines.size(), text);
    });
    if (!reader.Open(path)) {
        throw std::runtime_error("cannot open " + path);
    }
    for (std::string line; reader.ReadLine(line) != 0;) {
        read.lines.push_back(line);
    }
    return read;
}

ReadLines ReadInPieces(std::uint32_t bufferSize, std::size_t readChunks, LineGrammar grammar,
                       const std::string& path) {
    CLineReader reader(bufferSize, readChunks, grammar);
    if (!reader.Open(path)) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<std::unique_ptr<LineBatch>> batches;
    do {
        batches.push_back(std::make_unique<LineBatch>());
        batches.back()->ReadPiece(reader);
        batches.back()->RethrowReadError();
    } while (!batches.back()->ReachedEnd());
    // Split from the last piece on: no piece may depend on the one before.
    std::for_each(batches.rbegin(), batches.rend(), [](auto& batch) { batch->SplitPiece(); });
    ReadLines read;
    std::uint64_t readerLines = 0;
    for (const auto& batch : batches) {
        batch->NumberWarnings(readerLines);
        readerLines += batch->ReaderLines();
        for (const LineBatch::Warning& warning : batch->Warnings()) {
            if (warning.title != kOverflowTitle) {
                throw std::logic_error("warning titled " + warning.title);
            }
            read.warnings.emplace_back(read.lines.size() + warning.beforeLine, warning.text);
        }
        for (std::size_t index = 0; index < batch->Size(); ++index) {
            read.lines.emplace_back(batch->Line(index));
        }
    }
    return read;
}

std::string Describe(const ReadLines& read) {
    std::string text;
    for (const std::string& line : read.lines) {
        text.append("(").append(Visible(line)).append(")");
    }
    for (const auto& [place, warning] : read.warnings) {
        text.append(" [before ").append(std::to_string(place)).append(": ");
        text.append(warning).append("]");
    }
    return text;
}

}  // namespace vesk::test
