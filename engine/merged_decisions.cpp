/*
 * Merges four streams of decisions by repeatedly taking the smallest next line number, and hands
 * the result out in blocks. With a thread, MergeAhead fills a ring of blocks while TakeBlock
 * empties it; the counters m_merged and m_read, guarded by m_mutex, say whose turn a block is, and
 * m_changed wakes the side that waits. Without one, TakeBlock calls Fill itself and uses the first
 * block only. A failure is kept until the decisions before it have been read.
 */
#include "engine/merged_decisions.h"

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

// A block: enough decisions that the threads seldom meet, few enough that the blocks take
// little memory.
constexpr std::size_t kBlockDecisions = 4096;
// A soft limit: it is tested before each decision, so the last one's texts may carry the block
// past it.
constexpr std::size_t kBlockTexts = std::size_t{64} << 10;

}  // namespace

MergedDecisions::MergedDecisions(DecisionQueue removed, DecisionQueue duplicates,
                                 DecisionQueue replacements, DecisionQueue lasts, bool ahead)
    : m_removed(std::move(removed)),
      m_duplicates(std::move(duplicates)),
      m_replacements(std::move(replacements)),
      m_lasts(std::move(lasts)) {
    if (ahead) {
        try {
            m_thread = Thread([this] { MergeAhead(); });
        } catch (const ThreadStartError&) {
            // The reader merges them itself, a block at a time.
        }
    }
}

MergedDecisions::~MergedDecisions() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // A block being filled is finished before the thread looks at m_stopping, so the join may wait
    // that long.
    m_changed.notify_all();
    m_thread.Join();
}

bool MergedDecisions::Fill(Block& block, std::exception_ptr& failure) {
    block.decisions.clear();
    block.texts.clear();
    // The texts' places, made views once the texts no longer move.
    std::vector<std::pair<std::size_t, std::size_t>> keptTexts;
    std::vector<std::pair<std::size_t, std::size_t>> replacements;
    const auto textOf = [&](DecisionQueue& queue,
                            std::vector<std::pair<std::size_t, std::size_t>>& places) {
        places.emplace_back(block.texts.size(), queue.Text().size());
        block.texts.append(queue.Text());
    };
    bool more = true;
    try {
        while (block.decisions.size() < kBlockDecisions && block.texts.size() < kBlockTexts) {
            // With 4 and 9 in one queue and 4 in another, this yields 4 once, with both flags set,
            // then 9. A queue at its end gives kNone, which must exceed the line numbers so that
            // it never hides a decision.
            const std::uint64_t at = std::min(
                {m_removed.Next(), m_duplicates.Next(), m_replacements.Next(), m_lasts.Next()});
            if (at == DecisionQueue::kNone) {
                more = false;
                break;
            }
            LineDecision& decision = block.decisions.emplace_back();
            decision.number = at;
            decision.removed = m_removed.Next() == at;
            decision.duplicate = m_duplicates.Next() == at;
            decision.lastOfGroup = m_lasts.Next() == at;
            decision.replaced = m_replacements.Next() == at;
            if (decision.duplicate) {
                textOf(m_duplicates, keptTexts);
            }
            if (decision.replaced) {
                textOf(m_replacements, replacements);
            }
            // Each queue reads its next decision here: one that fails comes after this one.
            for (DecisionQueue* queue : {&m_removed, &m_duplicates, &m_lasts, &m_replacements}) {
                if (queue->Next() == at) {
                    queue->Pop();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
        more = false;
    }
    // Each list holds one place per flagged decision, in the decisions' order, so one step per
    // flag keeps them paired.
    auto kept = keptTexts.begin();
    auto replacement = replacements.begin();
    const auto view = [&](const std::pair<std::size_t, std::size_t>& place) {
        return std::string_view(block.texts).substr(place.first, place.second);
    };
    for (LineDecision& decision : block.decisions) {
        if (decision.duplicate) {
            decision.keptText = view(*kept++);
        }
        if (decision.replaced) {
            decision.replacement = view(*replacement++);
        }
    }
    return more;
}

const LineDecision* MergedDecisions::TakeBlock() {
    if (!m_thread.Joinable()) {
        m_held = nullptr;
        if (!m_ended) {
            // A block cut short by a failure is still handed out; the next call finds m_ended set
            // and rethrows.
            m_ended = !Fill(m_blocks[0], m_failure);
            if (!m_blocks[0].decisions.empty()) {
                m_held = &m_blocks[0];
                m_at = 0;
                return &m_held->decisions[0];
            }
        }
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    // The block goes back only now: until m_read moves on it counts as full, so the merger cannot
    // overwrite what the reader still views.
    if (m_held != nullptr) {
        ++m_read;
        m_held = nullptr;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_read < m_merged || m_ended; });
    // The wait ended through m_ended with no block left, so the failure comes after the last
    // decision merged.
    if (m_read == m_merged) {
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        return nullptr;
    }
    m_held = &m_blocks[m_read % kBlocks];
    m_at = 0;
    return &m_held->decisions[0];
}

// Fills the blocks in turn while the reader has not taken them, until the decisions end or
// fail; the blocks filled before a failure go to the reader first.
void MergedDecisions::MergeAhead() {
    for (bool more = true; more;) {
        std::unique_lock lock(m_mutex);
        // With m_merged at 5 and m_read at 1, blocks 1 to 4 occupy slots 1, 2, 3 and 0, and the
        // merger waits until block 1 is returned.
        m_changed.wait(lock, [&] { return m_stopping || m_merged - m_read < kBlocks; });
        if (m_stopping) {
            return;
        }
        Block& block = m_blocks[m_merged % kBlocks];
        // Filling needs no lock: the reader does not look at a slot past m_merged, and leaves the
        // queues to this thread.
        lock.unlock();
        std::exception_ptr failure;
        more = Fill(block, failure);
        lock.lock();
        // An empty block is not counted, since TakeBlock takes the first decision unchecked. The
        // count and the end change under one lock, so the reader cannot see the end and miss the
        // last block.
        if (!block.decisions.empty()) {
            ++m_merged;
        }
        m_failure = failure;
        m_ended = !more;
        m_changed.notify_all();
    }
}

}  // namespace vesk
