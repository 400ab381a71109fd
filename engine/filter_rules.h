#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_reader.h"
#include "engine/run_settings.h"
#include "platform/text.h"

namespace vesk {

/// The filter file that OpenFilterFile opened.
enum class FilterSource { NamedFile, StandardFile, NoneOpened };

/// Opens `path` with `reader`, else the standard filter file (kStandardFilterFile), else nothing
/// (the reader then stays closed). An empty path never opens. When `pathError` is given it gets
/// the reason (an errno value) why `path` did not open, 0 when it did.
FilterSource OpenFilterFile(CLineReader& reader, const std::string& path, int* pathError = nullptr);

/// Appends every line that `reader` delivers to `ruleList`: entry 0 is the cut marker, the
/// others are rules "search==replacement".
void ReadRuleList(CLineReader& reader, TextArray& ruleList);

/// How lines become comparison forms: through the filter rules, or as they are.
enum class Matching { Filtered, Exact };

/// Whether letter case counts when lines are compared; when it does not, forms are folded last.
enum class LetterCase { Significant, Ignored };

/// The rule list made ready for comparing many lines: rules split once, rules that change
/// nothing left out.
class RuleSet {
  public:
    /// Under Matching::Exact the rule list is not used: a line is its own form.
    explicit RuleSet(const TextArray& ruleList, Matching matching = Matching::Filtered,
                     LetterCase letterCase = LetterCase::Significant);

    /// Working buffers for Normalise; one per thread.
    struct Scratch {
        std::string first;
        std::string second;
    };

    /// The comparison form of `line`: every rule applied in order, blanks trimmed, cut at the
    /// cut marker (`line` itself under Matching::Exact), then case folded under
    /// LetterCase::Ignored. The result views `line` when no rule
    /// changed it, else one of `scratch`'s buffers; it lives until the next call with the same
    /// scratch.
    /// Whether rules replace text in the lines: their forms then cost more than all the rest.
    bool HasRules() const noexcept { return !m_rules.empty(); }

    std::string_view Normalise(std::string_view line, Scratch& scratch) const {
        // Without rules, a cut marker or case folding, most lines are their own forms: all but
        // those with blanks to trim.
        if (m_formsAreLines && (line.empty() || (line.front() != ' ' && line.back() != ' '))) {
            return line;
        }
        return NormaliseAll(line, scratch);
    }

  private:
    std::string_view NormaliseAll(std::string_view line, Scratch& scratch) const;
    std::string_view Filter(std::string_view line, Scratch& scratch) const;
    // Bit i for each of the first kRulesByFirstByte rules whose search text starts with a byte
    // that `text` holds: most rules are asked about most lines for nothing.
    std::uint64_t RulesStartingIn(std::string_view text) const;
    static constexpr std::size_t kRulesByFirstByte = 64;

    struct Rule {
        std::string search;
        std::string replacement;
    };
    std::vector<Rule> m_rules;
    std::optional<std::string> m_cutMarker;
    Matching m_matching;
    LetterCase m_letterCase;
    bool m_formsAreLines = false;  // each form is its line with the blanks at its ends trimmed
    std::array<std::uint64_t, 256> m_rulesByFirstByte{};  // the rules each byte starts
};

/// The comparison form of `line` under `ruleList`.
std::string NormaliseLine(std::string_view line, const TextArray& ruleList);

/// True when both lines have the same comparison form, byte for byte.
bool LinesMatch(std::string_view newLine, std::string_view keptEntry, const TextArray& ruleList);

}  // namespace vesk
