#include "engine/line_numbering.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace vesk {

LineNumbering::LineBlock LineNumbering::NumberNextLine(Entry nextEntry) {
    assert(nextEntry >= m_lastEntry && nextEntry < kEntryLimit);
    m_lastEntry = nextEntry;
    const std::size_t end = (m_lines / kBlockLines + 1) * sizeof(std::uint64_t);
    if (end > m_blocks.Capacity()) {
        const ReaderLocks::LayoutChange change(m_locks);  // growing may move the words
        m_blocks.Reserve(std::max<std::size_t>(end, m_blocks.Capacity() * 2));
    }
    LineBlock block(reinterpret_cast<std::uint64_t*>(m_blocks.Data())[m_lines / kBlockLines]);
    if (m_lines % kBlockLines == 0) {
        block.store(nextEntry << kBlockLines, std::memory_order_relaxed);
    }
    ++m_lines;
    return block;
}

void LineNumbering::NumberKept(Entry entry) {
    const std::uint64_t bit = std::uint64_t{1} << (m_lines % kBlockLines);
    const LineBlock block = NumberNextLine(entry);
    block.store(block.load(std::memory_order_relaxed) | bit, std::memory_order_relaxed);
}

void LineNumbering::NumberSkipped(Entry nextEntry) {
    NumberNextLine(nextEntry);
}

LineNumbering::Place LineNumbering::Locate(std::uint64_t number) const {
    auto* words = reinterpret_cast<std::uint64_t*>(const_cast<char*>(m_blocks.Data()));
    const std::uint64_t block =
        LineBlock(words[number / kBlockLines]).load(std::memory_order_relaxed);
    const std::uint64_t before = (std::uint64_t{1} << (number % kBlockLines)) - 1;
    assert(((block >> (number % kBlockLines)) & 1) != 0 && "a line that was not kept");
    return {block >> kBlockLines, static_cast<unsigned>(std::popcount(block & before))};
}

}  // namespace vesk
