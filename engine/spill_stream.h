#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/spill_file.h"

namespace vesk {

/// A piece of a stream of records in a spill file.
struct SpillChunk {
    std::uint64_t offset;
    std::size_t size;
};

/// The pieces of one stream, in order, and the bytes of them all.
struct SpillChunks {
    std::vector<SpillChunk> pieces;
    std::uint64_t bytes = 0;
};

/// Writes one stream of records into a spill file that many streams share, a buffer at a
/// time, each buffer a piece of the stream. Streams of one file may be written on different
/// threads. The buffer is taken at the first record.
class SpillStreamWriter {
  public:
    SpillStreamWriter(SpillFile& file, std::size_t bufferSize)
        : m_file(&file), m_bufferSize(bufferSize) {}

    /// Room for `size` bytes at the end of the stream, which Commit then takes up to where the
    /// record ended; no more than `size` bytes, and only until the next call.
    char* Room(std::size_t size) {
        if (m_used + size > m_buffer.size()) {
            MakeRoom(size);
        }
        return m_buffer.data() + m_used;
    }
    void Commit(const char* end) { m_used = static_cast<std::size_t>(end - m_buffer.data()); }

    /// Appends `bytes`, a buffer at a time: a record may span pieces.
    void Write(std::string_view bytes);

    /// Writes out the buffer, and gives up its memory.
    void Finish();

    /// The stream's pieces so far: all of them after Finish.
    const SpillChunks& Chunks() const noexcept { return m_chunks; }
    SpillChunks TakeChunks() { return std::move(m_chunks); }
    /// The stream's bytes, the buffer's included.
    std::uint64_t Bytes() const noexcept { return m_chunks.bytes + m_used; }

  private:
    void MakeRoom(std::size_t size);
    void WriteBuffer();

    SpillFile* m_file;
    std::size_t m_bufferSize;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    SpillChunks m_chunks;
};

/// Reads one stream of a spill file from its start, through a buffer that it takes at the
/// first read and that grows to hold the largest record asked for.
class SpillStreamReader {
  public:
    SpillStreamReader(const SpillFile& file, SpillChunks chunks, std::size_t bufferSize)
        : m_file(&file), m_chunks(std::move(chunks)), m_bufferSize(bufferSize) {}

    /// Makes the next `size` bytes of the stream readable at Data(), or all that is left when
    /// fewer are; returns how many are readable. What Data() showed before may move.
    std::size_t Fill(std::size_t size) {
        return m_end - m_at >= size ? m_end - m_at : Refill(size);
    }
    const char* Data() const noexcept { return m_buffer.data() + m_at; }
    void Skip(std::size_t size) noexcept { m_at += size; }

    /// The stream's bytes.
    std::uint64_t Bytes() const noexcept { return m_chunks.bytes; }
    const std::string& Directory() const noexcept { return m_file->Directory(); }

  private:
    std::size_t Refill(std::size_t size);

    const SpillFile* m_file;
    SpillChunks m_chunks;
    std::size_t m_bufferSize;
    std::size_t m_piece = 0;        // the piece read next
    std::uint64_t m_pieceRead = 0;  // bytes of it read
    std::vector<char> m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
};

/// The numbers and sizes of the records: 7 bits a byte, the lowest first, each byte but the
/// last with its top bit set.
inline constexpr std::size_t kMostVarintBytes = 10;

inline char* PutVarint(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

/// Decodes a number from `at`, of at most `size` bytes; the bytes it took, 0 when the bytes
/// end first.
inline std::size_t GetVarint(const char* at, std::size_t size, std::uint64_t& value) {
    value = 0;
    for (std::size_t taken = 0; taken < size && taken < kMostVarintBytes; ++taken) {
        const auto byte = static_cast<unsigned char>(at[taken]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * taken);
        if ((byte & 0x80) == 0) {
            return taken + 1;
        }
    }
    return 0;
}

}  // namespace vesk
