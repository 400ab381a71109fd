/*
 * Reads a file or a FIFO through CLineReader in two ways and puts the lines and overflow warnings
 * into the same ReadLines form, so that the results can be compared. One way takes line after
 * line; the other first reads the whole input into batches, then splits them, and then joins lines
 * and warnings in reading order. For a FIFO a second thread feeds the content in chosen parts, in
 * step with the reader.
 */
#include "tests/engine/read_in_pieces.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/line_batch.h"
#include "engine/line_reader.h"
#include "tests/support/visible_bytes.h"

namespace vesk::test {

ReadLines ReadByLines(std::uint32_t bufferSize, LineGrammar grammar, const std::string& path) {
    CLineReader reader(bufferSize, grammar);
    ReadLines read;
    // The handler runs while ReadLine is at work, so the size of read.lines is the number of lines
    // delivered before the warning.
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

namespace {

// Writes `content` to the FIFO `path` in parts as ReadPipeInPieces says, waiting after each
// until the pipe is empty, or its reader has gone.
void WriteInParts(const std::string& path, std::string_view content,
                  const std::vector<std::size_t>& parts) {
    // Opening a FIFO for writing blocks until a reader has opened the other end.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return;
    }
    std::size_t at = 0;
    for (std::size_t next = 0; at < content.size(); ++next) {
        // The sizes are taken in turn and the last part is cut to what is left: parts of 3 and 5
        // bytes split 10 bytes into 3, 5 and 2.
        const std::size_t size = std::min(parts[next % parts.size()], content.size() - at);
        if (::write(fd, content.data() + at, size) != static_cast<ssize_t>(size)) {
            break;
        }
        at += size;
        for (;;) {
            int unread = 0;
            pollfd state{fd, 0, 0};
            // poll reports POLLERR even with no events asked for, once the read end is closed.
            // Without that check, bytes left unread by a reader that has gone would keep this loop
            // spinning.
            if (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0 ||
                (::poll(&state, 1, 0) > 0 && (state.revents & POLLERR) != 0)) {
                break;
            }
            std::this_thread::yield();
        }
    }
    ::close(fd);
}

ReadLines ReadOpenedInPieces(CLineReader& reader) {
    std::vector<std::unique_ptr<LineBatch>> batches;
    do {
        batches.push_back(std::make_unique<LineBatch>());
        batches.back()->ReadPiece(reader);
        batches.back()->RethrowReadError();
    } while (!batches.back()->ReachedEnd());
    // Split from the last piece on: no piece may depend on the one before.
    std::for_each(batches.rbegin(), batches.rend(), [](auto& batch) { batch->SplitPiece(); });
    ReadLines read;
    // The reader's lines in the batches before the current one. A batch split by itself can't know
    // this, so the warnings are numbered here, in reading order.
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

}  // namespace

ReadLines ReadInPieces(std::uint32_t bufferSize, std::size_t readChunks, LineGrammar grammar,
                       const std::string& path) {
    CLineReader reader(bufferSize, readChunks, grammar);
    if (!reader.Open(path)) {
        throw std::runtime_error("cannot open " + path);
    }
    return ReadOpenedInPieces(reader);
}

ReadLines ReadPipeInPieces(std::uint32_t bufferSize, std::size_t readChunks, LineGrammar grammar,
                           const std::string& fifo, std::string_view content,
                           const std::vector<std::size_t>& parts) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + fifo);
    }
    std::thread writer(WriteInParts, fifo, content, parts);
    CLineReader reader(bufferSize, readChunks, grammar);
    const bool opened = reader.Open(fifo);
    ReadLines read = opened ? ReadOpenedInPieces(reader) : ReadLines{};
    // Closed before the join, so that a writer still waiting for the pipe to empty sees POLLERR
    // and ends.
    reader.Close();
    // The thread holds just a view of `content`, so it has to end before the caller gets its bytes
    // back.
    writer.join();
    ::unlink(fifo.c_str());
    if (!opened) {
        throw std::runtime_error("cannot open " + fifo);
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
