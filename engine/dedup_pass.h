#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/filter_rules.h"
#include "engine/kept_index.h"
#include "engine/kept_list.h"
#include "engine/run_log.h"

namespace vesk {

/// The heart of a run: decides for each source line whether it is ignored, a duplicate or new,
/// keeps the kept list and logs each ignored and duplicate line. The index finds the lowest
/// kept entry with a line's comparison form, which is the entry a walk of the kept list from
/// its first position would stop at.
class DedupPass {
public:
    DedupPass(const TextArray& ruleList, std::string ignore, bool replaceFirst, CRunLog& log);

    /// Appends a line that is kept without being compared: a banner line or an ignored line.
    void Keep(std::string_view line);

    /// Handles source line `line`, reported as number `lineNumber`.
    void Handle(std::string_view line, std::int64_t lineNumber);

    /// Makes room for a source of about `bytes` bytes.
    void Reserve(std::uint64_t bytes);

    const KeptList& Kept() const noexcept { return m_kept; }

private:
    std::string_view FormOfEntry(KeptList::Entry entry);

    RuleSet m_rules;
    std::string m_ignore;
    bool m_replaceFirst;
    CRunLog& m_log;
    KeptList m_kept;
    KeptIndex m_index;
    RuleSet::Scratch m_lineScratch;
    RuleSet::Scratch m_entryScratch;
    std::string m_message;
};

}  // namespace vesk
