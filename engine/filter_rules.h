#pragma once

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
/// (the reader then stays closed). An empty path never opens.
FilterSource OpenFilterFile(CLineReader& reader, const std::string& path);

/// Appends every line that `reader` delivers to `ruleList`: entry 0 is the cut marker, the
/// others are rules "search==replacement".
void ReadRuleList(CLineReader& reader, TextArray& ruleList);

/// The rule list made ready for comparing many lines: rules split once, rules that change
/// nothing left out.
class RuleSet {
  public:
    explicit RuleSet(const TextArray& ruleList);

    /// Working buffers for Normalise; one per thread.
    struct Scratch {
        std::string first;
        std::string second;
    };

    /// The comparison form of `line`: every rule applied in order, blanks trimmed, cut at the
    /// cut marker. The result views `line` when no rule changed it, else one of `scratch`'s
    /// buffers; it lives until the next call with the same scratch.
    std::string_view Normalise(std::string_view line, Scratch& scratch) const;

  private:
    struct Rule {
        std::string search;
        std::string replacement;
    };
    std::vector<Rule> m_rules;
    std::optional<std::string> m_cutMarker;
};

/// The comparison form of `line` under `ruleList`.
std::string NormaliseLine(std::string_view line, const TextArray& ruleList);

/// True when both lines have the same comparison form, byte for byte.
bool LinesMatch(std::string_view newLine, std::string_view keptEntry, const TextArray& ruleList);

}  // namespace vesk
