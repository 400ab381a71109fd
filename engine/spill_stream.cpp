/*
 * Moves a stream of records to and from a spill file through one buffer on each side. The writer
 * appends each buffer to the file and notes its place in the chunk list; the reader walks that
 * list in order, so a record may cross pieces. Finish must come before the chunks are taken, or
 * the bytes still buffered are missing from them.
 */
#include "engine/spill_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/file_error.h"

namespace vesk {

void SpillStreamWriter::MakeRoom(std::size_t size) {
    WriteBuffer();
    // assign drops the old contents, which WriteBuffer has just written out.
    if (m_buffer.size() < std::max(size, m_bufferSize)) {
        m_buffer.assign(std::max(size, m_bufferSize), '\0');
    }
}

void SpillStreamWriter::WriteBuffer() {
    if (m_used == 0) {
        return;
    }
    const std::uint64_t offset = m_file->Append(std::string_view(m_buffer.data(), m_used));
    m_chunks.pieces.push_back({offset, m_used});
    m_chunks.bytes += m_used;
    m_used = 0;
}

void SpillStreamWriter::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_used == m_buffer.size()) {
            MakeRoom(1);
        }
        const std::size_t taken = std::min(bytes.size(), m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes.data(), taken);
        m_used += taken;
        bytes.remove_prefix(taken);
    }
}

void SpillStreamWriter::Finish() {
    WriteBuffer();
    // clear() would keep the capacity; the swap frees it.
    std::vector<char>().swap(m_buffer);
}

std::size_t SpillStreamReader::Refill(std::size_t size) {
    std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_at),
              m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
    m_end -= m_at;
    m_at = 0;
    // No buffer need be larger than its whole stream.
    const std::size_t wanted = std::max(
        size, static_cast<std::size_t>(std::min<std::uint64_t>(m_bufferSize, m_chunks.bytes)));
    if (m_buffer.size() < wanted) {
        m_buffer.resize(wanted);
    }
    // Reads ahead to fill the buffer, not just to reach `size`: with 10 bytes free and 4 left in
    // the piece, it takes those 4, then up to 6 from the next.
    while (m_end < m_buffer.size() && m_piece < m_chunks.pieces.size()) {
        const SpillChunk& piece = m_chunks.pieces[m_piece];
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size - m_pieceRead, m_buffer.size() - m_end));
        if (m_file->ReadAt(piece.offset + m_pieceRead,
                           std::span<char>(m_buffer.data() + m_end, count)) != count) {
            throw FileError(m_file->Directory(), EIO);  // cut by someone else
        }
        m_end += count;
        m_pieceRead += count;
        if (m_pieceRead == piece.size) {
            ++m_piece;
            m_pieceRead = 0;
        }
    }
    return m_end;
}

}  // namespace vesk
