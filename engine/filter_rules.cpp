/*
 * Turns lines into comparison forms, so that lines that differ only in what the rules hide compare
 * equal. The rule list is read from an opened reader, and the RuleSet constructor parses it once.
 * Lines that the header's shortcut cannot settle go through NormaliseAll, which runs Filter and
 * folds case last. The steps hand on views into the line or into one of the two Scratch buffers,
 * so a step that writes must pick the buffer its input does not lie in.
 */
#include "engine/filter_rules.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/case_folding.h"
#include "platform/code_page.h"

namespace vesk {
namespace {

constexpr std::string_view kRuleSeparator = "==";
constexpr std::size_t kMaxReplacementBytes = 4;

// Replaces every occurrence of `search` in `text`, scanning left to right and going on after
// each replacement, so that a rule never rescans its own output.
void ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                std::size_t firstHit, std::string& out) {
    // `text` must not view `out`, which is emptied here. Replacing "aa" by "a" in "aaa" gives
    // "aa": the search goes on behind the hit.
    out.clear();
    std::size_t from = 0;
    std::size_t hit = firstHit;
    while (hit != std::string_view::npos) {
        out.append(text.substr(from, hit - from));
        out.append(replacement);
        from = hit + search.size();
        const std::size_t next = FindText(text.substr(from), search);
        hit = next == std::string_view::npos ? next : from + next;
    }
    out.append(text.substr(from));
}

bool Inside(std::string_view part, const std::string& buffer) {
    // The built-in <= promises no order for pointers into different objects; std::less_equal does.
    const std::less_equal<const char*> notAfter;
    return notAfter(buffer.data(), part.data()) &&
           notAfter(part.data() + part.size(), buffer.data() + buffer.size());
}

}  // namespace

FilterSource OpenFilterFile(CLineReader& reader, const std::string& path, int* pathError) {
    const bool opened = reader.Open(path);
    // Taken before the second Open, so that the reason belongs to `path` even when the standard
    // file opens.
    if (pathError != nullptr) {
        *pathError = reader.OpenError();
    }
    if (opened) {
        return FilterSource::NamedFile;
    }
    if (reader.Open(std::string(kStandardFilterFile))) {
        return FilterSource::StandardFile;
    }
    return FilterSource::NoneOpened;
}

void ReadRuleList(CLineReader& reader, TextArray& ruleList) {
    std::string line;
    while (reader.ReadLine(line) != 0) {
        ruleList.push_back(line);
    }
}

RuleSet::RuleSet(const TextArray& ruleList, Matching matching, LetterCase letterCase)
    : m_matching(matching), m_letterCase(letterCase) {
    m_formsAreLines = letterCase == LetterCase::Significant;
    if (ruleList.empty() || matching == Matching::Exact) {
        return;
    }
    // Even a list with only a cut marker ends the shortcut, since any line may hold the marker.
    m_formsAreLines = false;
    m_cutMarker = ruleList.front();
    for (auto rule = ruleList.begin() + 1; rule != ruleList.end(); ++rule) {
        const std::string_view text = *rule;
        // The first separator splits: "a==b==c" replaces "a" by "b==c", and "a==" deletes "a".
        const std::size_t split = FindText(text, kRuleSeparator);
        if (split == std::string_view::npos || split == 0) {
            continue;  // an empty search text changes nothing
        }
        const std::string_view rest = text.substr(split + kRuleSeparator.size());
        m_rules.push_back({std::string(text.substr(0, split)),
                           std::string(rest.substr(0, kMaxReplacementBytes))});
    }
    // Bits follow the numbering of m_rules, without the skipped entries. A word has 64 bits, so
    // Filter searches for later rules in every line.
    for (std::size_t index = 0; index < std::min(m_rules.size(), kRulesByFirstByte); ++index) {
        m_rulesByFirstByte[static_cast<unsigned char>(m_rules[index].search.front())] |=
            std::uint64_t{1} << index;
    }
}

std::uint64_t RuleSet::RulesStartingIn(std::string_view text) const {
    std::uint64_t rules = 0;
    for (const char byte : text) {
        rules |= m_rulesByFirstByte[static_cast<unsigned char>(byte)];
    }
    return rules;
}

std::string_view RuleSet::NormaliseAll(std::string_view line, Scratch& scratch) const {
    const std::string_view form = m_matching == Matching::Exact ? line : Filter(line, scratch);
    if (m_letterCase == LetterCase::Significant) {
        return form;
    }
    // The trimming and the cut may leave the form anywhere inside a rule's output.
    std::string& out = Inside(form, scratch.first) ? scratch.second : scratch.first;
    FoldCase(form, out);
    return out;
}

std::string_view RuleSet::Filter(std::string_view line, Scratch& scratch) const {
    std::string_view working = line;
    std::uint64_t candidates = m_rules.empty() ? 0 : RulesStartingIn(working);
    for (std::size_t index = 0; index < m_rules.size(); ++index) {
        const Rule& rule = m_rules[index];
        if (index < kRulesByFirstByte && (candidates >> index & 1) == 0) {
            continue;  // the line lacks the search text's first byte
        }
        const std::size_t hit = FindText(working, rule.search);
        if (hit == std::string_view::npos) {
            continue;
        }
        // Alternate between the two buffers: the input of a rule must outlive its output.
        std::string& out = working.data() == scratch.first.data() ? scratch.second : scratch.first;
        ReplaceAll(working, rule.search, rule.replacement, hit, out);
        working = out;
        // The output may hold bytes the line lacked: with "a==b" and "b==c", "a" becomes "b", and
        // only the new mask lets the second rule make it "c".
        candidates = RulesStartingIn(working);
    }
    working = TrimBlanks(working);
    if (m_cutMarker) {
        // The cut follows the trimming, so blanks before the marker stay: with marker "#", " ab
        // #x" gives "ab ". Without a hit, npos is limited to the full size.
        working = working.substr(0, std::min(FindText(working, *m_cutMarker), working.size()));
    }
    return working;
}

std::string NormaliseLine(std::string_view line, const TextArray& ruleList) {
    RuleSet::Scratch scratch;
    // The form may view the local scratch, so it is copied out.
    return std::string(RuleSet(ruleList).Normalise(line, scratch));
}

bool LinesMatch(std::string_view newLine, std::string_view keptEntry, const TextArray& ruleList) {
    const RuleSet rules(ruleList);
    RuleSet::Scratch newScratch;
    // With a shared scratch, the second call could overwrite the first form before the comparison.
    RuleSet::Scratch keptScratch;
    return rules.Normalise(newLine, newScratch) == rules.Normalise(keptEntry, keptScratch);
}

}  // namespace vesk
