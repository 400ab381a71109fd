#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/filter_rules.h"
#include "engine/kept_index.h"
#include "engine/kept_list.h"
#include "engine/line_batch.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"

namespace vesk {

/// The heart of a run: decides for each source line whether it is ignored, a duplicate or new,
/// keeps the kept list and logs each ignored and duplicate line. The index finds the lowest
/// kept entry with a line's comparison form, which is the entry that a walk of the kept list
/// from its first position would stop at.
class DedupPass {
  public:
    /// Under ReplaceFirst the kept lines go to `destination` while the run goes on; otherwise
    /// a later line may still replace them, and WriteKept writes them all at the end. The
    /// readers' warnings go to `observer`.
    DedupPass(const RuleSet& rules, std::string ignore, bool replaceFirst, CRunLog& log,
              AtomicFile& destination, RunObserver& observer);

    /// Makes room for about `lines` more lines of about `bytes` bytes in all.
    void Reserve(std::uint64_t lines, std::uint64_t bytes);

    /// Appends a line that is kept without being compared: a banner line.
    void Keep(std::string_view line);

    /// Handles the lines of `batch`, whose forms are computed, in order; the first is reported
    /// as line `firstNumber`. The reader's warnings are shown where they arose.
    void Handle(const LineBatch& batch, std::int64_t firstNumber);

    /// Duplicates and ignored lines handled so far.
    std::uint64_t Duplicates() const noexcept { return m_duplicates; }
    std::uint64_t Ignored() const noexcept { return m_ignored; }

    /// Writes the kept lines that have not gone to the destination yet.
    void WriteKept() { m_kept.WriteTo(m_destination); }

  private:
    void HandleLine(std::string_view line, std::string_view form, std::uint64_t hash,
                    std::int64_t lineNumber);
    std::optional<KeptList::Entry> FindOrInsert(std::string_view form, std::uint64_t hash);
    std::optional<KeptList::Entry> FindOrInsertAt(std::string_view form, std::uint64_t hash,
                                                  KeptList::Entry entry);
    void RebuildIndex(std::size_t entries);
    std::string_view FormOfEntry(KeptList::Entry entry);

    const RuleSet& m_rules;
    std::string m_ignore;
    bool m_replaceFirst;
    CRunLog& m_log;
    AtomicFile& m_destination;
    RunObserver& m_observer;
    KeptList m_kept;
    KeptIndex m_index;
    RuleSet::Scratch m_lineScratch;
    RuleSet::Scratch m_entryScratch;
    std::string m_message;
    std::uint64_t m_duplicates = 0;
    std::uint64_t m_ignored = 0;
};

}  // namespace vesk
