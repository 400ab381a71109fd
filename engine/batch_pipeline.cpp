#include "engine/batch_pipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vesk {
namespace {

// Once every slot is taken, the reader waits for this many to be free and then fills them in a
// row, so that the form workers and the deciders find several batches ready rather than wake
// for each: a wake-up costs more than the batch's deciding on many cores. Fewer than the slots
// that the caller's handling frees.
constexpr std::size_t kSlotsRefilled = 3;

}  // namespace

BatchPipeline::BatchPipeline(CLineReader& reader, const RuleSet& rules, DedupPass& pass,
                             unsigned formWorkers, unsigned batchWorkers, bool deciderThreads)
    : BatchPipeline(reader, &rules, &pass, formWorkers, batchWorkers, deciderThreads, {}) {}

BatchPipeline::BatchPipeline(CLineReader& reader, const RuleSet* rules, unsigned formWorkers,
                             BatchWork work)
    : BatchPipeline(reader, rules, nullptr, formWorkers, formWorkers, false, std::move(work)) {}

BatchPipeline::BatchPipeline(CLineReader& reader, const RuleSet* rules, DedupPass* pass,
                             unsigned formWorkers, unsigned batchWorkers, bool deciderThreads,
                             BatchWork work)
    : m_reader(reader),
      m_rules(rules),
      m_pass(pass),
      m_work(std::move(work)),
      m_slots(std::max(batchWorkers, 1u) + kSpareBatches),
      m_deciders(deciderThreads ? pass->Parts() : 0),
      m_nextLine(pass != nullptr ? pass->LinesInKeptList() : 0),
      m_linesInKeptList(m_nextLine) {
    m_reader.SetReadInterrupt(&m_readInterrupt);
    // The reader starts last: when a thread cannot be started, the source is still unread.
    try {
        for (unsigned worker = 0; worker < std::max(formWorkers, 1u); ++worker) {
            m_threads.emplace_back([this] { ComputeForms(); });
        }
        for (unsigned part = 0; part < m_deciders.size(); ++part) {
            m_threads.emplace_back([this, part] { Decide(part); });
        }
        m_threads.emplace_back([this] { ReadAhead(); });
    } catch (...) {
        Stop();  // the threads started so far must end before the members go
        throw;
    }
}

BatchPipeline::~BatchPipeline() {
    Stop();
}

void BatchPipeline::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_readInterrupt.Interrupt();
    for (std::condition_variable* waiters : {&m_slotFreed, &m_filled, &m_formed, &m_decided}) {
        waiters->notify_all();
    }
    for (Thread& thread : m_threads) {
        thread.Join();
    }
    m_reader.SetReadInterrupt(nullptr);
}

// A handled batch may be read again only when no decider can still be reading its forms: every
// busy decider started after the caller had handled it.
bool BatchPipeline::IsFree(const Slot& slot) const {
    if (slot.state == Slot::State::Free) {
        return true;
    }
    if (slot.state != Slot::State::Handled) {
        return false;
    }
    const std::uint64_t end = slot.firstLine + slot.batch.Size();
    return std::all_of(m_deciders.begin(), m_deciders.end(), [&](const DeciderState& decider) {
        return !decider.busy || decider.linesInKeptList >= end;
    });
}

std::size_t BatchPipeline::FreeSlots() const {
    return static_cast<std::size_t>(std::count_if(
        m_slots.begin(), m_slots.end(), [this](const Slot& slot) { return IsFree(slot); }));
}

BatchPipeline::Slot* BatchPipeline::FindFree() {
    for (Slot& slot : m_slots) {
        if (IsFree(slot)) {
            return &slot;
        }
    }
    return nullptr;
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

BatchPipeline::Slot* BatchPipeline::FindSequence(std::size_t sequence, Slot::State state) {
    for (Slot& slot : m_slots) {
        if (slot.state == state && slot.sequence == sequence) {
            return &slot;
        }
    }
    return nullptr;
}

void BatchPipeline::Finish(Slot& slot) {
    m_lastSequence = std::min(m_lastSequence, slot.sequence);
}

bool BatchPipeline::NumberInOrder() {
    const std::size_t first = m_nextToNumber;
    while (Slot* slot = FindSequence(m_nextToNumber, Slot::State::Split)) {
        slot->firstLine = m_nextLine;
        m_nextLine += slot->batch.HasWorkError() ? 0 : slot->batch.Size();
        slot->batch.NumberWarnings(m_nextReaderLine);
        m_nextReaderLine += slot->batch.ReaderLines();
        slot->state = m_deciders.empty() ? Slot::State::Decided : Slot::State::Formed;
        ++m_nextToNumber;
    }
    return m_nextToNumber != first;
}

void BatchPipeline::ReadAhead() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_mutex);
            if ((slot = FindFree()) == nullptr) {
                m_slotFreed.wait(lock, [&] { return m_stopping || FreeSlots() >= kSlotsRefilled; });
                slot = FindFree();
            }
            if (m_stopping) {
                return;
            }
            slot->state = Slot::State::Busy;
        }
        try {
            slot->batch.ReadPiece(m_reader);
            slot->batch.SetParts(m_pass != nullptr ? m_pass->Parts() : 0);
        } catch (...) {
            slot->batch.SetWorkError(std::current_exception());
        }
        const bool last =
            slot->batch.ReachedEnd() || slot->batch.HasReadError() || slot->batch.HasWorkError();
        {
            const std::lock_guard lock(m_mutex);
            slot->sequence = m_nextToRead++;
            slot->decided = 0;
            slot->state = Slot::State::Filled;
            if (last) {
                Finish(*slot);
            }
        }
        m_filled.notify_one();
        if (last) {
            return;
        }
    }
}

void BatchPipeline::ComputeForms() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_filled.wait(lock, [&] {
                return m_stopping || (slot = FindSlot(Slot::State::Filled)) != nullptr;
            });
            if (m_stopping) {
                return;
            }
            slot->state = Slot::State::Busy;
        }
        if (!slot->batch.HasWorkError()) {
            try {
                slot->batch.SplitPiece();
                if (m_rules != nullptr) {
                    slot->batch.ComputeForms(
                        *m_rules, m_pass != nullptr ? m_pass->IgnorePrefix() : std::nullopt);
                    if (m_work) {
                        m_work(slot->batch);
                    }
                }
            } catch (...) {
                slot->batch.SetWorkError(std::current_exception());
            }
        }
        bool numbered = false;
        {
            const std::lock_guard lock(m_mutex);
            slot->state = Slot::State::Split;
            if (slot->batch.HasWorkError()) {
                Finish(*slot);
            }
            numbered = NumberInOrder();
        }
        // A batch split before those ahead of it waits for them: no one to wake yet.
        if (numbered && m_deciders.empty()) {
            m_decided.notify_one();
        } else if (numbered) {
            m_formed.notify_all();
        }
    }
}

// Each decider takes every batch in turn. After a failure its part of the index is no longer
// sound, so it only passes the later batches on; the caller stops at the failed one.
void BatchPipeline::Decide(unsigned part) {
    DeciderState& state = m_deciders[part];
    LineDecider& decider = m_pass->Decider(part);
    bool failed = false;
    std::exception_ptr growError;  // fails the next batch
    for (;;) {
        Slot* slot = nullptr;
        std::uint64_t linesInKeptList = 0;
        {
            std::unique_lock lock(m_mutex);
            if (!failed && !m_stopping && state.nextSequence <= m_lastSequence &&
                decider.GrowsAhead() &&
                FindSequence(state.nextSequence, Slot::State::Formed) == nullptr) {
                // Nothing to decide, and more to come: a growing index grows now rather than in
                // a batch that every part then waits for.
                lock.unlock();
                try {
                    decider.GrowAhead();
                } catch (...) {
                    growError = std::current_exception();
                    failed = true;
                }
                lock.lock();
            }
            Slot* unordered = nullptr;
            ++m_waitingDeciders;
            m_formed.wait(lock, [&] {
                if (m_stopping) {
                    return true;
                }
                // A decider that fell behind the others decides first, and leaves the putting in
                // order to them.
                slot = FindSequence(state.nextSequence, Slot::State::Formed);
                unordered = slot == nullptr || !IsBehind(state) ? FindSlot(Slot::State::Unordered)
                                                                : nullptr;
                return unordered != nullptr || slot != nullptr;
            });
            --m_waitingDeciders;
            if (m_stopping) {
                return;
            }
            if (unordered != nullptr) {
                // The caller waits for the batches in order: putting one in order comes first.
                unordered->state = Slot::State::Ordering;
                lock.unlock();
                Arrange(*unordered);
                continue;
            }
            state.busy = true;
            state.linesInKeptList = linesInKeptList = m_linesInKeptList;
        }
        std::exception_ptr error = std::exchange(growError, nullptr);
        if (!failed && !slot->batch.HasWorkError()) {
            try {
                decider.Decide(slot->batch, slot->firstLine, linesInKeptList);
            } catch (...) {
                error = std::current_exception();
                failed = true;
            }
        }
        bool allDecided = false;
        bool freed = false;
        bool arrange = false;
        bool handedOver = false;
        {
            const std::lock_guard lock(m_mutex);
            if (error) {
                slot->batch.SetWorkError(error);
                Finish(*slot);
            }
            state.busy = false;
            ++state.nextSequence;
            allDecided = ++slot->decided == m_deciders.size();
            // After a failed batch, the caller takes none, and a failed part decided nothing.
            arrange = allDecided && !slot->batch.HasWorkError() && slot->sequence <= m_lastSequence;
            if (allDecided && !arrange) {
                slot->state = Slot::State::Decided;
            }
            // The last decider puts the decisions in order, so that the caller only copies; a
            // decider that waits, or one ahead, takes that over from one that fell behind. Else
            // the slowest part, last each time, would also put every batch in order, and fall
            // behind further.
            handedOver = arrange && (m_waitingDeciders > 0 || IsBehind(state));
            if (handedOver) {
                slot->state = Slot::State::Unordered;
                arrange = false;
            }
            // A handled batch that this decider was the last to read may be free now.
            freed = FreeSlots() >= kSlotsRefilled;
        }
        if (freed) {
            m_slotFreed.notify_one();
        }
        if (handedOver) {
            m_formed.notify_one();
        } else if (arrange) {
            Arrange(*slot);
        } else if (allDecided) {
            m_decided.notify_one();
        }
    }
}

bool BatchPipeline::IsBehind(const DeciderState& state) const {
    return std::any_of(m_deciders.begin(), m_deciders.end(), [&](const DeciderState& other) {
        return other.nextSequence > state.nextSequence;
    });
}

void BatchPipeline::Arrange(Slot& slot) {
    std::exception_ptr error;
    try {
        m_pass->Arrange(slot.batch, slot.firstLine);
    } catch (...) {
        error = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        if (error) {
            slot.batch.SetWorkError(error);
            Finish(slot);
        }
        slot.state = Slot::State::Decided;
    }
    m_decided.notify_one();
}

LineBatch* BatchPipeline::Next() {
    std::unique_lock lock(m_mutex);
    if (Slot* taken = FindSlot(Slot::State::Taken)) {
        taken->state = Slot::State::Handled;
        m_linesInKeptList = taken->firstLine + taken->batch.Size();
        if (FreeSlots() >= kSlotsRefilled) {
            m_slotFreed.notify_one();
        }
    }
    if (m_nextToTake > m_lastSequence) {
        return nullptr;
    }
    Slot* next = nullptr;
    m_decided.wait(lock, [&] { return (next = FindSequence(m_nextToTake, Slot::State::Decided)); });
    next->state = Slot::State::Taken;
    ++m_nextToTake;
    return &next->batch;
}

}  // namespace vesk
