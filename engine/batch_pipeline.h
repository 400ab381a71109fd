#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/dedup_pass.h"
#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/line_reader.h"
#include "platform/thread.h"

namespace vesk {

/// Runs a pass over a source on several threads while the caller handles the decided batches
/// in order: one thread reads batches, form workers compute their comparison forms, and each of
/// the pass's deciders decides its part of every batch, batch after batch. The source is read
/// in pieces that the form workers split into lines, so that no one thread splits them
/// all; the batches get their numbers in order once split. What the reader
/// reported (warnings, a read error) and what failed on a worker travel inside each batch to
/// its place, so the caller sees exactly what a reading in step with it would have shown.
class BatchPipeline {
  public:
    /// The batches in the pipeline beyond one for each form worker, read ahead or waiting.
    static constexpr unsigned kSpareBatches = 5;

    /// Starts reading; `formWorkers` threads compute forms (at least one), on the batches of
    /// `batchWorkers` of them, and with `deciderThreads` one thread runs each of `pass`'s
    /// deciders. Without, the caller decides each batch before it handles it. Throws
    /// ThreadStartError when a thread cannot be started; nothing has been read then.
    BatchPipeline(CLineReader& reader, const RuleSet& rules, DedupPass& pass, unsigned formWorkers,
                  unsigned batchWorkers, bool deciderThreads);
    /// What a form worker does with a batch once its forms are computed, before the batches
    /// before it are numbered; a failure is the batch's work error.
    using BatchWork = std::function<void(LineBatch& batch)>;
    /// Reads batches for a caller that decides without a pass; their forms are computed by
    /// `rules` where it is not null, and then go through `work` where it is set.
    BatchPipeline(CLineReader& reader, const RuleSet* rules, unsigned formWorkers,
                  BatchWork work = {});
    ~BatchPipeline();  // stops reading and waits for the threads
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    /// The next decided batch, waiting for it; it stays valid until the next call, which takes
    /// it for handled. Nothing after the batch that reached the end of the source or failed.
    LineBatch* Next();

  private:
    BatchPipeline(CLineReader& reader, const RuleSet* rules, DedupPass* pass, unsigned formWorkers,
                  unsigned batchWorkers, bool deciderThreads, BatchWork work);

    struct Slot {
        LineBatch batch;
        std::size_t sequence = 0;
        std::uint64_t firstLine = 0;
        unsigned decided = 0;  // deciders done with the batch
        // Handled: the caller is done, but a decider may still read the batch's forms.
        enum class State {
            Free,
            Busy,
            Filled,
            Split,  // forms computed, waiting for the batches before to be numbered
            Formed,
            Unordered,  // decided by every part, waiting to be put in order
            Ordering,
            Decided,
            Taken,
            Handled
        } state = State::Free;
    };
    // What a decider does now: it reads the batches from the one holding line
    // `linesInKeptList` on.
    struct DeciderState {
        std::size_t nextSequence = 0;
        bool busy = false;
        std::uint64_t linesInKeptList = 0;
    };

    void Stop();
    void ReadAhead();
    void ComputeForms();
    void Decide(unsigned part);
    // Puts a batch that every part decided in order for the caller.
    void Arrange(Slot& slot);
    // True when another decider has decided more batches; under the lock.
    bool IsBehind(const DeciderState& state) const;
    bool IsFree(const Slot& slot) const;
    Slot* FindSlot(Slot::State state);
    Slot* FindFree();
    std::size_t FreeSlots() const;
    Slot* FindSequence(std::size_t sequence, Slot::State state);
    void Finish(Slot& slot);  // marks a failed or last batch; under the lock
    // Numbers the split batches that are next, if any (then true); under the lock.
    bool NumberInOrder();

    CLineReader& m_reader;
    // Ends the reader's wait for a pipe whose writer is idle when the run stops early.
    ReadInterrupt m_readInterrupt;
    const RuleSet* m_rules;
    DedupPass* m_pass;
    BatchWork m_work;
    std::vector<Slot> m_slots;
    std::vector<DeciderState> m_deciders;
    std::mutex m_mutex;
    // One for each kind of waiter, so that a change wakes only those it concerns.
    std::condition_variable m_slotFreed;  // the reader
    std::condition_variable m_filled;     // the form workers
    std::condition_variable m_formed;     // the deciders
    std::condition_variable m_decided;    // the caller
    std::size_t m_nextToRead = 0;
    std::size_t m_nextToNumber = 0;
    std::uint64_t m_nextLine = 0;        // number of the first line of the next batch numbered
    std::uint64_t m_nextReaderLine = 0;  // the reader's numbers that the pieces before took
    std::size_t m_nextToTake = 0;
    std::uint64_t m_linesInKeptList = 0;    // lines the caller has handled
    unsigned m_waitingDeciders = 0;         // deciders that wait for a batch
    std::size_t m_lastSequence = SIZE_MAX;  // set by the last batch: end of source or failure
    bool m_stopping = false;
    std::vector<Thread> m_threads;
};

}  // namespace vesk
