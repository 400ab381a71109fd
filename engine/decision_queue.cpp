/*
 * Merges the streams through a heap with one head for each stream that still has a decision, while
 * the stream itself holds that decision's text.
 */
#include "engine/decision_queue.h"

#include <algorithm>

#include "engine/partition_decider.h"

namespace vesk {
namespace {

// Reversed, since the standard heap functions keep the greatest element in front.
bool Later(const auto& a, const auto& b) {
    return a.number > b.number;
}

}  // namespace

DecisionQueue::DecisionQueue(const SpillFile& file, std::vector<SpillChunks> streams, bool withText,
                             std::size_t bufferSize)
    : m_withText(withText) {
    m_streams.reserve(streams.size());
    for (SpillChunks& chunks : streams) {
        m_streams.emplace_back(SpillStreamReader(file, std::move(chunks), bufferSize));
    }
    for (std::size_t stream = 0; stream < m_streams.size(); ++stream) {
        if (Advance(stream)) {
            m_heap.push_back({m_streams[stream].number, stream});
        }
    }
    std::make_heap(m_heap.begin(), m_heap.end(), Later<Head, Head>);
}

bool DecisionQueue::Advance(std::size_t stream) {
    Stream& from = m_streams[stream];
    return ReadDecision(from.reader, from.number, m_withText ? &from.text : nullptr);
}

// Needs a decision left. With heads 3 and 5, if 3's stream goes on with 9, then 5 comes to the
// front.
void DecisionQueue::Pop() {
    std::pop_heap(m_heap.begin(), m_heap.end(), Later<Head, Head>);
    Head& head = m_heap.back();
    if (Advance(head.stream)) {
        head.number = m_streams[head.stream].number;
        std::push_heap(m_heap.begin(), m_heap.end(), Later<Head, Head>);
    } else {
        // An ended stream leaves the merge here, so an empty heap means that all have ended.
        m_heap.pop_back();
    }
}

}  // namespace vesk
