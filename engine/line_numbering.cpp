/*
 * Merges runs of line words into the buffer and turns a line's number back into its place.
 * NumberWords has Grow make room before it takes a pointer, since growing may move the words;
 * Locate reads the same words atomically.
 */
#include "engine/line_numbering.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace vesk {

void LineNumbering::Grow(std::size_t bytes) {
    const ReaderLocks::LayoutChange change(m_locks);  // growing may move the words
    m_blocks.Reserve(std::max<std::size_t>(bytes, m_blocks.Capacity() * 2));
}

void LineNumbering::NumberWords(const std::uint64_t* words, std::uint64_t lines, Entry base,
                                Entry end) {
    assert(end >= base && end < kEntryLimit && base >= m_lastEntry);
    if (lines == 0) {
        return;
    }
    const std::size_t bytes = ((m_lines + lines - 1) / kBlockLines + 1) * sizeof(std::uint64_t);
    if (bytes > m_blocks.Capacity()) {
        Grow(bytes);
    }
    auto* blocks = reinterpret_cast<std::uint64_t*>(m_blocks.Data()) + m_lines / kBlockLines;
    // With 20 lines numbered and 30 to come, the first word already has 4, so (4 + 29) / 16 + 1 =
    // 3 words are read.
    const std::uint64_t* const wordsEnd =
        words + (m_lines % kBlockLines + lines - 1) / kBlockLines + 1;
    if (m_lines % kBlockLines != 0) {
        const LineBlock block(*blocks++);
        const std::uint64_t bits = *words++ & ((std::uint64_t{1} << kBlockLines) - 1);
        // The started word keeps its entry, and the new bits lie above those of earlier lines, so
        // Locate's counts for these stay the same.
        block.store(block.load(std::memory_order_relaxed) | bits, std::memory_order_relaxed);
    }
    for (; words != wordsEnd; ++words, ++blocks) {
        // Adding the shifted base makes the offset an entry and leaves the low 16 bits alone.
        LineBlock(*blocks).store((base << kBlockLines) + *words, std::memory_order_relaxed);
    }
    m_lines += lines;
    m_lastEntry = end;
}

LineNumbering::Place LineNumbering::Locate(std::uint64_t number) const {
    auto* words = reinterpret_cast<std::uint64_t*>(const_cast<char*>(m_blocks.Data()));
    const std::uint64_t block =
        LineBlock(words[number / kBlockLines]).load(std::memory_order_relaxed);
    const std::uint64_t before = (std::uint64_t{1} << (number % kBlockLines)) - 1;
    assert(((block >> (number % kBlockLines)) & 1) != 0 && "a line that was not kept");
    return {block >> kBlockLines, static_cast<unsigned>(std::popcount(block & before))};
}

void LineNumbering::Prefetch(std::uint64_t number) const {
#if defined(__GNUC__)
    __builtin_prefetch(m_blocks.Data() + number / kBlockLines * sizeof(std::uint64_t));
#endif
}

}  // namespace vesk
