/*
 * Collects the distinct comparison forms of the lists' lines back to back in one string, which the
 * index refers to by entry number.
 */
#include "engine/removal_list.h"

#include "engine/form_hash.h"

namespace vesk {
namespace {

// The index starts this large and grows as the lists need.
constexpr std::size_t kFirstEntries = 4096;

}  // namespace

RemovalList::RemovalList(const RuleSet& rules) : m_rules(rules) {
    m_index.ClearToGrow(kFirstEntries);
}

void RemovalList::Read(CLineReader& reader) {
    std::string line;
    RuleSet::Scratch scratch;
    const auto formOf = [this](std::uint64_t entry) { return Form(entry); };
    while (reader.ReadLine(line) != 0) {
        const std::string_view form = m_rules.Normalise(line, scratch);
        // The entry number is the count of ends so far; forms "ab" and "c" give ends 2 and 3, so
        // entry 1 spans bytes 2 to 3.
        if (m_index.FindOrInsert(form, HashForm(form), m_ends.size(), formOf) == kNoEntry) {
            m_forms.append(form);
            m_ends.push_back(m_forms.size());
        }
    }
}

}  // namespace vesk
