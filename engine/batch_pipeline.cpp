#include "engine/batch_pipeline.h"

#include <algorithm>
#include <cstdint>

namespace vesk {

BatchPipeline::BatchPipeline(CLineReader& reader, const RuleSet& rules, unsigned workers)
    : m_reader(reader), m_rules(rules), m_slots(workers + 3) {
    m_threads.emplace_back([this] { ReadAhead(); });
    for (unsigned worker = 0; worker < std::max(workers, 1u); ++worker) {
        m_threads.emplace_back([this] { ComputeForms(); });
    }
}

BatchPipeline::~BatchPipeline() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

BatchPipeline::Slot* BatchPipeline::FindSlot(Slot::State state) {
    Slot* found = nullptr;
    for (Slot& slot : m_slots) {
        if (slot.state == state && (found == nullptr || slot.sequence < found->sequence)) {
            found = &slot;
        }
    }
    return found;
}

BatchPipeline::Slot* BatchPipeline::Claim(Slot::State state) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping || FindSlot(state) != nullptr; });
    if (m_stopping) {
        return nullptr;
    }
    Slot* slot = FindSlot(state);
    slot->state = Slot::State::Busy;
    return slot;
}

void BatchPipeline::Release(Slot& slot, Slot::State state) {
    {
        const std::lock_guard lock(m_mutex);
        slot.state = state;
        if (state == Slot::State::Filled) {
            slot.sequence = m_nextToRead++;
            if (slot.batch.ReachedEnd() || slot.batch.HasReadError()) {
                m_lastSequence = slot.sequence;
            }
        }
    }
    m_changed.notify_all();
}

void BatchPipeline::ReadAhead() {
    while (Slot* slot = Claim(Slot::State::Free)) {
        slot->batch.Fill(m_reader);
        const bool last = slot->batch.ReachedEnd() || slot->batch.HasReadError();
        Release(*slot, Slot::State::Filled);
        if (last) {
            return;
        }
    }
}

void BatchPipeline::ComputeForms() {
    while (Slot* slot = Claim(Slot::State::Filled)) {
        slot->batch.ComputeForms(m_rules);
        Release(*slot, Slot::State::Ready);
    }
}

const LineBatch* BatchPipeline::Next() {
    std::unique_lock lock(m_mutex);
    if (Slot* taken = FindSlot(Slot::State::Taken)) {
        taken->state = Slot::State::Free;
        m_changed.notify_all();
    }
    if (m_lastSequence != SIZE_MAX && m_nextToTake > m_lastSequence) {
        return nullptr;
    }
    const auto isNext = [&](const Slot& slot) {
        return slot.state == Slot::State::Ready && slot.sequence == m_nextToTake;
    };
    Slot* next = nullptr;
    m_changed.wait(lock, [&] {
        for (Slot& slot : m_slots) {
            if (isNext(slot)) {
                next = &slot;
                return true;
            }
        }
        return false;
    });
    next->state = Slot::State::Taken;
    ++m_nextToTake;
    return &next->batch;
}

}  // namespace vesk
