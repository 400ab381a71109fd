#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_rules.h"
#include "engine/kept_index.h"
#include "engine/line_reader.h"

namespace vesk {

/// The comparison forms of the lines of the lists that --remove names: a source line with one
/// of them is removed from the run's result. Filled before the source is read, then only asked,
/// by any number of threads at once.
class RemovalList {
  public:
    /// Forms are made with `rules`, which must outlive the list.
    explicit RemovalList(const RuleSet& rules);

    /// Adds the form of every line that `reader` delivers. Throws FileError.
    void Read(CLineReader& reader);

    bool Empty() const noexcept { return m_ends.empty(); }

    /// True when a line of the lists has the comparison form `form`, whose hash is `hash`.
    bool Contains(std::string_view form, std::uint64_t hash) const {
        return m_index.Find(form, hash, [this](std::uint64_t entry) { return Form(entry); }) !=
               kNoEntry;
    }

  private:
    std::string_view Form(std::uint64_t entry) const {
        const std::uint64_t begin = entry == 0 ? 0 : m_ends[entry - 1];
        return std::string_view(m_forms).substr(begin, m_ends[entry] - begin);
    }

    const RuleSet& m_rules;
    std::string m_forms;  // every distinct form once, one after another
    std::vector<std::uint64_t> m_ends;
    KeptIndex m_index;
};

}  // namespace vesk
