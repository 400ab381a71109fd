#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/filter_rules.h"
#include "engine/line_batch.h"
#include "engine/line_reader.h"

namespace vesk {

/// Reads a source in batches on a thread of its own and computes their forms on worker threads
/// while the caller handles the batches before them, in order. Only reading and forms run
/// ahead: what the reader reported (warnings, a read error) travels inside each batch to its
/// place, so the caller sees exactly what a reading in step with it would have shown.
class BatchPipeline {
  public:
    /// Starts reading; `workers` threads compute forms (at least one).
    BatchPipeline(CLineReader& reader, const RuleSet& rules, unsigned workers);
    ~BatchPipeline();  // stops reading and waits for the threads
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    /// The next batch, waiting for it; it stays valid until the next call. Nothing after the
    /// batch that reached the end of the source or failed.
    const LineBatch* Next();

  private:
    struct Slot {
        LineBatch batch;
        std::size_t sequence = 0;
        enum class State { Free, Busy, Filled, Ready, Taken } state = State::Free;
    };

    void ReadAhead();
    void ComputeForms();
    Slot* FindSlot(Slot::State state);
    // Waits for a slot in `state` and marks it busy; nothing once the pipeline stops.
    Slot* Claim(Slot::State state);
    // Hands a busy slot on in `state`; a filled slot takes the next sequence number.
    void Release(Slot& slot, Slot::State state);

    CLineReader& m_reader;
    const RuleSet& m_rules;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nextToRead = 0;
    std::size_t m_nextToTake = 0;
    std::size_t m_lastSequence = SIZE_MAX;  // set when the reader has read its last batch
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace vesk
