#include "engine/line_reader.h"

#include <algorithm>
#include <cassert>

namespace vesk {
namespace {

constexpr std::size_t kBlockTarget = 256 * 1024;

// Makes room for `needed` bytes in `piece`, or for `grown` when it has to grow, keeping its
// content.
void Reserve(SourcePiece& piece, std::size_t needed, std::size_t grown) {
    if (piece.capacity >= needed) {
        return;
    }
    const std::size_t capacity = std::max(needed, grown);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy_n(piece.bytes.get(), piece.size, bytes.get());
    piece.bytes = std::move(bytes);
    piece.capacity = capacity;
}

}  // namespace

std::string OverflowWarning(std::uint64_t line, std::uint32_t bufferSize) {
    return "m_pBuffer overflow in line " + std::to_string(line) + " (line length over " +
           std::to_string(bufferSize) + " chars)";
}

CLineReader::CLineReader(std::uint32_t nBufferSize, std::size_t readChunks, LineGrammar grammar)
    : m_nBufferSize(nBufferSize),
      m_splitter(nBufferSize, grammar),
      m_nBlockSize(
          (readChunks > 0 ? readChunks : std::max<std::size_t>(1, kBlockTarget / m_nBufferSize)) *
          m_nBufferSize) {
    assert(nBufferSize >= 2);
    // Not zeroed: its pages cost memory only once a read fills them, which for a short file
    // (or a filter file that is never opened) is one page or none.
    m_block = std::make_unique_for_overwrite<char[]>(m_nBlockSize);
}

CLineReader::~CLineReader() = default;

bool CLineReader::Open(const std::string& path) {
    m_nBytesRead = 0;
    m_carry.clear();
    m_pieceStart = 0;
    return m_file.OpenForReading(path);
}

void CLineReader::Close() {
    m_file.Close();
    m_splitter.Reset();
    m_lastBlock = false;
    m_carry.clear();
    m_pieceStart = 0;
}

std::uint64_t CLineReader::ReadLine(std::string& strLine) {
    strLine.clear();
    return AppendLine(strLine);
}

std::uint64_t CLineReader::AppendLine(std::string& text) {
    for (;;) {
        std::string_view bytes;
        const LineSplitter::Stop stop = m_splitter.Next(bytes);
        text.append(bytes);
        if (stop == LineSplitter::Stop::Line) {
            return m_splitter.Line();
        }
        if (stop == LineSplitter::Stop::Overflow) {
            return Overflow();
        }
        if (m_lastBlock) {
            m_lastBlock = false;  // a call after the end reads on, as the file may have grown
            if (m_splitter.Finish()) {
                return m_splitter.Line();
            }
            m_splitter.Reset();
            return 0;
        }
        const std::size_t read = m_file.Read(m_block.get(), m_nBlockSize);
        m_nBytesRead += read;
        m_lastBlock = read < m_nBlockSize;
        m_splitter.Feed({m_block.get(), read});
    }
}

void CLineReader::ReadPiece(SourcePiece& piece) {
    piece.bufferSize = m_nBufferSize;
    piece.grammar = m_splitter.Grammar();
    piece.offsetInChunk = static_cast<std::uint32_t>(m_pieceStart % m_nBufferSize);
    piece.readError = nullptr;
    piece.size = 0;
    // The bytes after a cut are a few chunks under the classic grammar, so that a buffer with
    // room for them and a block keeps its size from piece to piece.
    Reserve(piece, m_carry.size() + m_nBlockSize, m_nBlockSize + 4 * std::size_t{m_nBufferSize});
    piece.size = m_carry.copy(piece.bytes.get(), m_carry.size());
    m_carry.clear();
    for (;;) {
        Reserve(piece, piece.size + m_nBlockSize, 2 * piece.capacity);
        std::size_t read = 0;
        try {
            read = m_file.ReadSome(piece.bytes.get() + piece.size, m_nBlockSize);
        } catch (...) {
            piece.readError = std::current_exception();
            piece.end = SourcePiece::End::ReadError;
            return;
        }
        if (read == 0) {
            piece.end = SourcePiece::End::FileEnd;
            m_pieceStart += piece.size;
            return;
        }
        piece.size += read;
        m_nBytesRead += read;
        const LineSplitter::Cut cut = m_splitter.LastCut(piece.Text(), piece.offsetInChunk, read);
        if (cut.at > 0) {
            m_carry.assign(piece.bytes.get() + cut.at, piece.size - cut.at);
            piece.size = cut.at;
            piece.end =
                cut.inLongLine ? SourcePiece::End::InLongLine : SourcePiece::End::AtLineStart;
            m_pieceStart += cut.at;
            return;
        }
    }
}

std::uint64_t CLineReader::Overflow() {
    m_strMessage = OverflowWarning(m_splitter.Line(), m_nBufferSize);
    if (m_warningHandler) {
        m_warningHandler(kOverflowTitle, m_strMessage);
    }
    return m_splitter.Line();
}

}  // namespace vesk
