#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_rules.h"
#include "engine/kept_list.h"
#include "engine/line_batch.h"
#include "engine/line_decider.h"
#include "engine/log_entry_text.h"
#include "engine/removal_list.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"

namespace vesk {

/// The heart of a run: keeps the kept list and logs each ignored and duplicate line, in the
/// order of the source, from what its deciders found for each line. The deciders' index finds
/// the lowest kept entry with a line's comparison form, which is the entry that a walk of the
/// kept list from its first position would stop at.
class DedupPass {
  public:
    /// Under ReplaceFirst the kept lines go to `destination` while the run goes on; otherwise
    /// a later line may still replace them, and WriteKept writes them all at the end. The
    /// readers' warnings go to `observer`. `keptInMemory` bytes of written kept lines stay in
    /// memory as well, half as many under ReplaceLast. Without an ignore prefix no line is an
    /// ignored line.
    DedupPass(const RuleSet& rules, std::optional<std::string> ignore, DuplicatePolicy policy,
              std::size_t keptInMemory, CRunLog& log, AtomicFile& destination,
              RunObserver& observer);

    /// Lines whose forms are in `removal` (which must outlive the pass) are removed, and logged
    /// so. Only before MakeDeciders.
    void SetRemovalList(const RemovalList& removal) { m_removal = &removal; }

    /// Every dropped line (a duplicate that goes, a removed line) is written to `duplicates`,
    /// which must outlive the pass, followed by a line feed, in the source's order: as it is
    /// dropped under ReplaceFirst; under ReplaceLast, where a line goes when a later one takes its
    /// place, all of them by WriteKept. Only before Keep.
    void SetDuplicatesFile(AtomicFile& duplicates);

    /// Appends a line that is kept without being compared: a banner line. Only before the
    /// first Handle.
    void Keep(std::string_view line);

    /// Makes `parts` deciders that share the index between them, each for one part of it.
    /// `sourceSize`, when known, sizes the index and the kept list.
    void MakeDeciders(unsigned parts, std::optional<std::uint64_t> sourceSize);
    LineDecider& Decider(unsigned part) { return *m_deciders[part]; }
    unsigned Parts() const noexcept { return static_cast<unsigned>(m_deciders.size()); }

    /// The prefix of ignored lines, if any, which the batches' forms are computed with.
    std::optional<std::string_view> IgnorePrefix() const noexcept {
        return m_ignore ? std::optional<std::string_view>(*m_ignore) : std::nullopt;
    }

    /// Lines handled so far, the banner lines counted, all in the kept list's numbering: the
    /// number of the next line.
    std::uint64_t LinesInKeptList() const noexcept { return m_kept.Lines(); }

    /// Decides `batch`, whose forms are computed, on the caller's thread with the one decider,
    /// so that Handle may take it next. Throws the batch's work error first.
    void DecideInStep(LineBatch& batch);

    /// Puts the decisions of every decider for `batch`, whose first line has number
    /// `firstLine`, in the lines' order for Handle, on the caller's thread. Throws
    /// std::bad_alloc.
    void Arrange(LineBatch& batch, std::uint64_t firstLine) const;

    /// Handles the lines of `batch` in order, as every decider has decided and Arrange
    /// arranged them. The reader's
    /// warnings are shown where they arose. Throws the batch's work error first.
    void Handle(const LineBatch& batch);

    /// Duplicates, ignored lines and removed lines handled so far.
    std::uint64_t Duplicates() const noexcept { return m_duplicates; }
    std::uint64_t Ignored() const noexcept { return m_ignored; }
    std::uint64_t Removed() const noexcept { return m_removed; }
    /// The pieces cut off over-long source lines so far: one for each overflow warning.
    std::uint64_t Split() const noexcept { return m_split; }

    /// Writes the kept lines that have not gone to the destination yet, and the dropped lines
    /// that wait for the end. Under ReplaceLast up to `helpers` threads beside the caller's
    /// go through the lines.
    void WriteKept(unsigned helpers);

  private:
    // Under ReplaceLast the kept list holds every line, and the destination is written from it
    // at the end: each kept place with the last line of its group.
    void HandleReplacingLast(const LineBatch& batch);
    // Writes the batch's log entries and shows the readers' warnings, each where it arose, and
    // with `writeDropped` the dropped lines too.
    void LogInOrder(const LineBatch& batch, bool writeDropped);
    void WriteReplacingLast(unsigned helpers);
    void WriteDropped(std::string_view line);

    const RuleSet& m_rules;
    std::optional<std::string> m_ignore;
    const RemovalList* m_removal = nullptr;
    AtomicFile* m_duplicatesFile = nullptr;
    // Under ReplaceLast: a bit for each line that holds no kept place (a duplicate, a removed
    // line), by its number.
    std::vector<std::uint64_t> m_notKept;
    // Under ReplaceLast, where the kept list's lines go while the run goes on, so that only the
    // latest stay in memory: a temporary file beside the destination, removed with the pass.
    std::optional<AtomicFile> m_lineFile;
    DuplicatePolicy m_policy;
    CRunLog& m_log;
    AtomicFile& m_destination;
    RunObserver& m_observer;
    std::size_t m_keptInMemory;
    KeptList m_kept;
    std::vector<std::unique_ptr<LineDecider>> m_deciders;
    std::optional<std::uint64_t> m_sourceSize;
    bool m_reserved = false;
    std::optional<LogEntryText> m_entryText;  // from MakeDeciders on
    bool m_entriesOnDeciders = false;
    std::uint64_t m_duplicates = 0;
    std::uint64_t m_ignored = 0;
    std::uint64_t m_removed = 0;
    std::uint64_t m_split = 0;
    std::int64_t m_bannerLines = 0;
};

}  // namespace vesk
