#include "engine/line_numbering.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace vesk {

void LineNumbering::Grow(std::size_t bytes) {
    const ReaderLocks::LayoutChange change(m_locks);  // growing may move the words
    m_blocks.Reserve(std::max<std::size_t>(bytes, m_blocks.Capacity() * 2));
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
