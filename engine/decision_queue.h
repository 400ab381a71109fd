#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/spill_stream.h"

namespace vesk {

/// The decisions of every partition of a run of one kind, in the order of their lines'
/// numbers: a merge of the partitions' streams, each in that order already.
class DecisionQueue {
  public:
    static constexpr std::uint64_t kNone = UINT64_MAX;

    /// `withText`: each decision carries a text (see WriteDecision).
    DecisionQueue(const SpillFile& file, std::vector<SpillChunks> streams, bool withText,
                  std::size_t bufferSize);

    /// The number of the next decision's line; kNone after the last.
    std::uint64_t Next() const noexcept { return m_heap.empty() ? kNone : m_heap.front().number; }
    /// Its text, until Pop.
    std::string_view Text() const noexcept { return m_streams[m_heap.front().stream].text; }
    void Pop();

  private:
    struct Stream {
        explicit Stream(SpillStreamReader from) : reader(std::move(from)) {}
        SpillStreamReader reader;
        std::uint64_t number = 0;
        std::string_view text;
    };
    struct Head {
        std::uint64_t number;
        std::size_t stream;
    };
    bool Advance(std::size_t stream);  // false at its end

    std::vector<Stream> m_streams;
    std::vector<Head> m_heap;  // the smallest number in front
    bool m_withText;
};

}  // namespace vesk
