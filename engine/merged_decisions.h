#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decision_queue.h"
#include "platform/thread.h"

namespace vesk {

/// What a run in partitions decided of one line.
struct LineDecision {
    std::uint64_t number = 0;
    bool removed = false;      // by a removal list
    bool duplicate = false;    // with the kept line's text that it names
    bool lastOfGroup = false;  // under ReplaceLast: it takes its group's first line's place
    bool replaced = false;     // under ReplaceLast: a kept line, with the text that replaces it
    std::string_view keptText;
    std::string_view replacement;
};

/// The decisions of every kind, merged into one stream in the order of the lines, each line's
/// in one LineDecision. Where `ahead` and the system can start a thread, they are merged on
/// it ahead of the reader, a block at a time, so that the reader finds them one after another
/// in memory instead of in the many streams of the partitions.
class MergedDecisions {
  public:
    MergedDecisions(DecisionQueue removed, DecisionQueue duplicates, DecisionQueue replacements,
                    DecisionQueue lasts, bool ahead);
    ~MergedDecisions();  // stops the merging and waits for it
    MergedDecisions(const MergedDecisions&) = delete;
    MergedDecisions& operator=(const MergedDecisions&) = delete;

    /// The decision on the next decided line, valid until Pop; null after the last. Throws
    /// what failed in reading the decisions, in its place.
    const LineDecision* Next() {
        return m_held != nullptr && m_at < m_held->decisions.size() ? &m_held->decisions[m_at]
                                                                    : TakeBlock();
    }
    void Pop() noexcept { ++m_at; }

  private:
    struct Block {
        std::vector<LineDecision> decisions;
        std::string texts;  // that the decisions view
    };
    static constexpr std::size_t kBlocks = 4;

    // Fills `block` with the next decisions; false once they ended, or failed with `failure`.
    bool Fill(Block& block, std::exception_ptr& failure);
    const LineDecision* TakeBlock();
    void MergeAhead();

    DecisionQueue m_removed;
    DecisionQueue m_duplicates;
    DecisionQueue m_replacements;
    DecisionQueue m_lasts;
    Block m_blocks[kBlocks];
    Block* m_held = nullptr;  // the block being read
    std::size_t m_at = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_merged = 0;  // blocks filled
    std::size_t m_read = 0;    // blocks taken by the reader
    bool m_ended = false;
    bool m_stopping = false;
    std::exception_ptr m_failure;  // after the decisions merged before it
    Thread m_thread;
};

}  // namespace vesk
