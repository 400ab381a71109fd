#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/decision_queue.h"
#include "engine/form_hash.h"
#include "engine/partition_decider.h"
#include "engine/run_settings.h"
#include "engine/spill_stream.h"
#include "platform/spill_file.h"

namespace vesk {

/// The records of a batch of lines for PartitionedDecisions, made on any thread, in one piece
/// for each partition, so that the run's own thread only appends the pieces. The lines are
/// numbered within the batch.
class SpillPieces {
  public:
    /// Empties the pieces, for 2^bits partitions; their memory is kept.
    void Reset(unsigned bits);
    /// As PartitionedDecisions::Spill and Remove, in the order of the numbers.
    void Spill(const SpilledLine& line);
    void Remove(std::uint64_t number) { m_removed.push_back(number); }

  private:
    friend class PartitionedDecisions;
    struct Piece {
        std::vector<char> bytes;  // the records, the first without its step
        std::size_t size = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t count = 0;
    };
    unsigned m_bits = 0;
    std::vector<Piece> m_pieces;
    std::vector<std::uint64_t> m_removed;
};

/// The middle of a run whose index does not fit in memory: the lines go to 2^bits partitions
/// by the top bits of their hash, in one spill file; each partition is then decided on its
/// own, several at once on threads as far as the memory allows, and the decisions come back
/// in the order of the lines.
class PartitionedDecisions {
  public:
    /// `memory`: the bytes that the spill's buffers and the partitions being decided may take.
    PartitionedDecisions(const std::string& directory, unsigned bits, std::uint64_t memory,
                         FormHash hash = HashForm);

    /// The lines that are compared, in the order of their numbers.
    void Spill(const SpilledLine& line);
    /// The lines that a removal list drops, in the order of their numbers.
    void Remove(std::uint64_t number);
    /// Spills and removes what `pieces` hold, their numbers counted from `firstNumber`, after
    /// all lines before theirs.
    void Append(const SpillPieces& pieces, std::uint64_t firstNumber);

    /// The compared lines spilled so far.
    std::uint64_t Lines() const noexcept { return m_lines; }

    /// Decides every partition on `threads` threads, or on the caller's where there is one,
    /// each partition only while those being decided leave it room in the memory. Calls
    /// `onDecided(lines)` on the caller's thread after each partition decided with the spilled
    /// lines of the partitions decided so far, or less often where they end together. Throws
    /// what failed on any thread.
    void Decide(DuplicatePolicy policy, unsigned threads,
                const std::function<void(std::uint64_t lines)>& onDecided);

    /// After Decide, each once: the duplicates with the kept lines' texts they name; under
    /// ReplaceLast the kept lines that the last of their groups replaces, with its text, and
    /// those last lines.
    DecisionQueue Duplicates(std::size_t bufferSize);
    DecisionQueue Replacements(std::size_t bufferSize);
    DecisionQueue Lasts(std::size_t bufferSize);
    /// After Decide, the removed lines.
    DecisionQueue Removed(std::size_t bufferSize);

    /// The memory that deciding a partition of `lines` lines and `bytes` spilled bytes may
    /// take at most.
    static std::uint64_t PartitionMemory(std::uint64_t lines, std::uint64_t bytes,
                                         DuplicatePolicy policy);

  private:
    struct Partition {
        explicit Partition(SpillStreamWriter writer) : lines(std::move(writer)) {}
        SpillStreamWriter lines;
        std::uint64_t count = 0;
        std::uint64_t lastNumber = 0;
        SpillChunks duplicates;
        SpillChunks replacements;
        SpillChunks lasts;
    };
    void DecideOne(std::size_t part, PartitionDecider& decider);
    DecisionQueue Queue(SpillChunks Partition::*kind, bool withText, std::size_t bufferSize);

    unsigned m_bits;
    std::uint64_t m_memory;
    FormHash m_hash;
    std::optional<SpillFile> m_spill;  // the partitions' lines, until they are decided
    SpillFile m_decisions;             // what was decided of them, and the removed lines
    std::vector<Partition> m_partitions;
    SpillStreamWriter m_removed;
    std::uint64_t m_lastRemoved = 0;
    std::uint64_t m_lines = 0;
};

}  // namespace vesk
