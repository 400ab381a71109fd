#include "engine/partitioned_decisions.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/thread.h"

namespace vesk {
namespace {

// Buffers of the deciding of a partition: the one it reads through, and one for each kind of
// decision it writes.
constexpr std::size_t kReadBuffer = std::size_t{64} << 10;
constexpr std::size_t kDecisionBuffer = std::size_t{64} << 10;
// The partitions' spill buffers take a quarter of the memory, in these bounds.
constexpr std::size_t kLeastSpillBuffer = std::size_t{4} << 10;
constexpr std::size_t kMostSpillBuffer = std::size_t{1} << 20;

// A power of 2, so that the pieces, most of them full, lie on whole pages of the file.
std::size_t SpillBufferSize(std::uint64_t memory, unsigned bits) {
    const std::uint64_t share = (memory / 4) >> bits;
    std::size_t size = kLeastSpillBuffer;
    while (size < kMostSpillBuffer && 2 * size <= share) {
        size *= 2;
    }
    return size;
}

}  // namespace

PartitionedDecisions::PartitionedDecisions(const std::string& directory, unsigned bits,
                                           std::uint64_t memory, FormHash hash)
    : m_bits(bits),
      m_memory(memory),
      m_hash(hash),
      m_spill(std::in_place, directory),
      m_decisions(directory),
      m_removed(m_decisions, kDecisionBuffer) {
    const std::size_t buffer = SpillBufferSize(memory, bits);
    m_partitions.reserve(std::size_t{1} << bits);
    for (std::size_t part = 0; part < (std::size_t{1} << bits); ++part) {
        m_partitions.emplace_back(SpillStreamWriter(*m_spill, buffer));
    }
}

void PartitionedDecisions::Spill(const SpilledLine& line) {
    const std::size_t part = m_bits == 0 ? 0 : static_cast<std::size_t>(line.hash >> (64 - m_bits));
    Partition& partition = m_partitions[part];
    WriteSpilledLine(partition.lines, line, partition.lastNumber);
    partition.lastNumber = line.number;
    ++partition.count;
    ++m_lines;
}

void SpillPieces::Reset(unsigned bits) {
    m_bits = bits;
    m_pieces.resize(std::size_t{1} << bits);
    for (Piece& piece : m_pieces) {
        piece.size = 0;
        piece.count = 0;
    }
    m_removed.clear();
}

void SpillPieces::Spill(const SpilledLine& line) {
    const std::size_t part = m_bits == 0 ? 0 : static_cast<std::size_t>(line.hash >> (64 - m_bits));
    Piece& piece = m_pieces[part];
    const std::size_t bound = SpilledLineBound(line);
    if (piece.bytes.size() < piece.size + bound) {
        piece.bytes.resize(std::max(piece.size + bound, 2 * piece.bytes.size()));
    }
    char* const at = piece.bytes.data() + piece.size;
    const char* end = PutSpilledLine(at, line, piece.count == 0 ? nullptr : &piece.last);
    piece.size = static_cast<std::size_t>(end - piece.bytes.data());
    piece.first = piece.count == 0 ? line.number : piece.first;
    piece.last = line.number;
    ++piece.count;
}

void PartitionedDecisions::Append(const SpillPieces& pieces, std::uint64_t firstNumber) {
    for (std::size_t part = 0; part < pieces.m_pieces.size(); ++part) {
        const SpillPieces::Piece& piece = pieces.m_pieces[part];
        if (piece.count == 0) {
            continue;
        }
        Partition& partition = m_partitions[part];
        partition.lines.Commit(PutVarint(partition.lines.Room(kMostVarintBytes),
                                         firstNumber + piece.first - partition.lastNumber));
        partition.lines.Write(std::string_view(piece.bytes.data(), piece.size));
        partition.lastNumber = firstNumber + piece.last;
        partition.count += piece.count;
        m_lines += piece.count;
    }
    for (const std::uint64_t number : pieces.m_removed) {
        Remove(firstNumber + number);
    }
}

void PartitionedDecisions::Remove(std::uint64_t number) {
    WriteDecision(m_removed, number, m_lastRemoved, nullptr);
    m_lastRemoved = number;
}

std::uint64_t PartitionedDecisions::PartitionMemory(std::uint64_t lines, std::uint64_t bytes,
                                                    DuplicatePolicy policy) {
    // For each distinct form at most: a table slot of 8 bytes at a load between 1/4 and 1/2,
    // and the table it grows from; its group; under ReplaceLast, its latest line, whose text
    // may move once it grows. The forms and texts are at most the spilled bytes. Each table
    // may round up to a huge page.
    const bool last = policy == DuplicatePolicy::ReplaceLast;
    const std::uint64_t perLine = 48 + 32 + (last ? 40 : 0);
    return lines * perLine + bytes * (last ? 2 : 1) + kReadBuffer + 3 * kDecisionBuffer +
           (std::uint64_t{8} << 20);
}

void PartitionedDecisions::DecideOne(std::size_t part, PartitionDecider& decider) {
    Partition& partition = m_partitions[part];
    SpillStreamReader lines(*m_spill, partition.lines.TakeChunks(), kReadBuffer);
    SpillStreamWriter duplicates(m_decisions, kDecisionBuffer);
    SpillStreamWriter replacements(m_decisions, kDecisionBuffer);
    SpillStreamWriter lasts(m_decisions, kDecisionBuffer);
    decider.Decide(lines, {duplicates, replacements, lasts});
    for (SpillStreamWriter* stream : {&duplicates, &replacements, &lasts}) {
        stream->Finish();
    }
    partition.duplicates = duplicates.TakeChunks();
    partition.replacements = replacements.TakeChunks();
    partition.lasts = lasts.TakeChunks();
}

void PartitionedDecisions::Decide(DuplicatePolicy policy, unsigned threads,
                                  const std::function<void(std::uint64_t lines)>& onDecided) {
    for (Partition& partition : m_partitions) {
        partition.lines.Finish();
    }
    m_removed.Finish();
    const auto need = [&](std::size_t part) {
        const Partition& partition = m_partitions[part];
        return PartitionMemory(partition.count, partition.lines.Chunks().bytes, policy);
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::uint64_t inUse = 0;  // by the deciders at work
    unsigned working = 0;
    std::uint64_t decidedLines = 0;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        const std::lock_guard lock(mutex);
        if (!failure) {
            failure = std::move(error);
        }
    };
    // Takes the partitions in turn, each once the memory has room for it, or alone. A decider
    // keeps its memory from one partition to the next, where there is room for it, so that
    // the system need not map and clear it again; it gives it back before it waits.
    const auto work = [&](bool reports) {
        PartitionDecider decider(policy, m_hash);
        std::uint64_t taken = 0;
        const auto fits = [&](std::uint64_t wanted) {
            return working == 0 || inUse + wanted <= m_memory;
        };
        for (;;) {
            std::size_t part = 0;
            {
                std::unique_lock lock(mutex);
                inUse -= taken;
                taken = 0;
                if (!failure && next < m_partitions.size() &&
                    !fits(std::max(need(next), decider.Memory()))) {
                    lock.unlock();
                    decider.Release();
                    lock.lock();
                }
                changed.wait(lock, [&] {
                    return failure || next == m_partitions.size() ||
                           fits(std::max(need(next), decider.Memory()));
                });
                if (failure || next == m_partitions.size()) {
                    return;
                }
                part = next++;
                taken = std::max(need(part), decider.Memory());
                inUse += taken;
                ++working;
            }
            try {
                DecideOne(part, decider);
            } catch (...) {
                fail(std::current_exception());
            }
            std::uint64_t decided = 0;
            {
                const std::lock_guard lock(mutex);
                --working;
                // What the decider took beyond the estimate stays counted until it goes on.
                const std::uint64_t held = std::max(taken, decider.Memory());
                inUse += held - taken;
                taken = held;
                decided = decidedLines += m_partitions[part].count;
            }
            changed.notify_all();
            if (reports) {
                onDecided(decided);
            }
        }
    };
    // The helpers decide and this thread tells of each partition decided; without them it
    // decides all itself.
    unsigned finished = 0;
    const auto help = [&] {
        work(false);
        {
            const std::lock_guard lock(mutex);
            ++finished;
        }
        changed.notify_all();
    };
    std::vector<Thread> helpers;
    try {
        for (unsigned helper = 0; threads > 1 && helper < threads && helper < m_partitions.size();
             ++helper) {
            helpers.emplace_back(help);
        }
    } catch (const ThreadStartError&) {
        // The threads that started decide all the same.
    }
    try {
        if (helpers.empty()) {
            work(true);
        } else {
            std::unique_lock lock(mutex);
            for (std::uint64_t told = 0;;) {
                changed.wait(lock,
                             [&] { return decidedLines != told || finished == helpers.size(); });
                if (decidedLines == told) {
                    break;
                }
                told = decidedLines;
                lock.unlock();
                onDecided(told);
                lock.lock();
            }
        }
    } catch (...) {
        fail(std::current_exception());
        changed.notify_all();
    }
    for (Thread& helper : helpers) {
        helper.Join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The lines are read: their file goes now, and with it its pages in the cache, written to
    // the disk or not yet, so that the destination of the last pass takes their place.
    m_spill.reset();
    onDecided(m_lines);
}

DecisionQueue PartitionedDecisions::Queue(SpillChunks Partition::*kind, bool withText,
                                          std::size_t bufferSize) {
    std::vector<SpillChunks> streams;
    streams.reserve(m_partitions.size());
    for (Partition& partition : m_partitions) {
        streams.push_back(std::move(partition.*kind));
    }
    return DecisionQueue(m_decisions, std::move(streams), withText, bufferSize);
}

DecisionQueue PartitionedDecisions::Duplicates(std::size_t bufferSize) {
    return Queue(&Partition::duplicates, true, bufferSize);
}

DecisionQueue PartitionedDecisions::Replacements(std::size_t bufferSize) {
    return Queue(&Partition::replacements, true, bufferSize);
}

DecisionQueue PartitionedDecisions::Lasts(std::size_t bufferSize) {
    return Queue(&Partition::lasts, false, bufferSize);
}

DecisionQueue PartitionedDecisions::Removed(std::size_t bufferSize) {
    std::vector<SpillChunks> streams;
    streams.push_back(m_removed.TakeChunks());
    return DecisionQueue(m_decisions, std::move(streams), false, bufferSize);
}

}  // namespace vesk
