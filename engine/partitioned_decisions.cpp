#include "engine/partitioned_decisions.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vesk {
namespace {

// A partition's lines: number, flags, form's length, text's length, form, text.
// A decision or replacement: number, text's length, text.
constexpr std::size_t kNumberBytes = 8;
constexpr std::size_t kLengthBytes = 4;

template <typename T>
void Put(std::string& record, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    record.append(bytes, sizeof value);
}

void WriteDecision(SpillFile& file, std::string& record, std::uint64_t number,
                   std::string_view text) {
    record.clear();
    Put(record, number);
    Put(record, static_cast<std::uint32_t>(text.size()));
    record.append(text);
    file.Write(record);
}

}  // namespace

// Reads a spill file from its start, in order.
class PartitionedDecisions::Stream {
  public:
    explicit Stream(std::unique_ptr<SpillFile> file) : m_file(std::move(file)) { m_file->Flush(); }

    // Copies the next `size` bytes into `into`; false at the end.
    bool Read(char* into, std::size_t size) {
        while (size > 0) {
            if (m_at == m_buffer.size()) {
                m_buffer.resize(kBufferSize);
                m_buffer.resize(m_file->ReadAt(m_offset, m_buffer));
                m_offset += m_buffer.size();
                m_at = 0;
                if (m_buffer.empty()) {
                    return false;
                }
            }
            const std::size_t taken = std::min(size, m_buffer.size() - m_at);
            std::memcpy(into, m_buffer.data() + m_at, taken);
            m_at += taken;
            into += taken;
            size -= taken;
        }
        return true;
    }

    template <typename T>
    bool Get(T& value) {
        return Read(reinterpret_cast<char*>(&value), sizeof value);
    }

    bool GetText(std::string& text, std::uint32_t size) {
        text.resize(size);
        return Read(text.data(), size);
    }

    // The next decision or replacement.
    bool Next(std::uint64_t& number, std::string& text) {
        std::uint32_t size = 0;
        return Get(number) && Get(size) && GetText(text, size);
    }

  private:
    static constexpr std::size_t kBufferSize = std::size_t{16} << 10;
    std::unique_ptr<SpillFile> m_file;
    std::string m_buffer;
    std::size_t m_at = 0;
    std::uint64_t m_offset = 0;
};

// The records of every partition's stream, in the order of their numbers.
class PartitionedDecisions::Merge {
  public:
    void Add(std::unique_ptr<SpillFile> file) {
        Head head{0, {}, std::make_unique<Stream>(std::move(file))};
        if (head.stream->Next(head.number, head.text)) {
            m_heads.push_back(std::move(head));
            std::push_heap(m_heads.begin(), m_heads.end(), Later);
        }
    }

    bool Next(std::uint64_t& number, std::string& text) {
        if (m_heads.empty()) {
            return false;
        }
        std::pop_heap(m_heads.begin(), m_heads.end(), Later);
        Head& head = m_heads.back();
        number = head.number;
        text.swap(head.text);
        if (head.stream->Next(head.number, head.text)) {
            std::push_heap(m_heads.begin(), m_heads.end(), Later);
        } else {
            m_heads.pop_back();
        }
        return true;
    }

  private:
    struct Head {
        std::uint64_t number;
        std::string text;
        std::unique_ptr<Stream> stream;
    };
    static bool Later(const Head& a, const Head& b) { return a.number > b.number; }
    std::vector<Head> m_heads;
};

PartitionedDecisions::PartitionedDecisions(const std::string& directory, unsigned bits)
    : m_directory(directory), m_bits(bits) {
    for (std::size_t part = 0; part < (std::size_t{1} << bits); ++part) {
        m_partitions.push_back(std::make_unique<SpillFile>(directory));
    }
}

PartitionedDecisions::~PartitionedDecisions() = default;

void PartitionedDecisions::Spill(const SpilledLine& line) {
    const std::size_t part = m_bits == 0 ? 0 : static_cast<std::size_t>(line.hash >> (64 - m_bits));
    std::string record;
    record.reserve(kNumberBytes + 1 + 2 * kLengthBytes + line.form.size() + line.text.size());
    Put(record, line.number);
    Put(record, static_cast<std::uint8_t>(line.ignored ? 1 : 0));
    Put(record, static_cast<std::uint32_t>(line.form.size()));
    Put(record, static_cast<std::uint32_t>(line.text.size()));
    record.append(line.form).append(line.text);
    m_partitions[part]->Write(record);
}

void PartitionedDecisions::Decide(DuplicatePolicy policy) {
    m_duplicates = std::make_unique<Merge>();
    m_replacements = std::make_unique<Merge>();
    m_replaced = std::make_unique<Merge>();
    // The kept line of each form, found by the whole form: equal hashes decide nothing.
    struct Group {
        std::uint64_t first;
        std::string latest;
        std::uint64_t latestNumber;
        bool replaced = false;
    };
    std::string record;
    std::vector<Replacement> replacedLines;
    for (std::unique_ptr<SpillFile>& partition : m_partitions) {
        auto duplicates = std::make_unique<SpillFile>(m_directory);
        auto replacements = std::make_unique<SpillFile>(m_directory);
        auto replaced = std::make_unique<SpillFile>(m_directory);
        {
            std::unordered_map<std::string, Group> groups;
            Stream lines(std::move(partition));
            std::uint64_t number = 0;
            std::uint8_t ignored = 0;
            std::uint32_t formSize = 0;
            std::uint32_t textSize = 0;
            std::string form;
            std::string text;
            while (lines.Get(number) && lines.Get(ignored) && lines.Get(formSize) &&
                   lines.Get(textSize) && lines.GetText(form, formSize) &&
                   lines.GetText(text, textSize)) {
                const auto [group, added] = groups.try_emplace(form, Group{number, text, number});
                if (added || ignored != 0) {
                    continue;
                }
                WriteDecision(*duplicates, record, number, group->second.latest);
                if (policy == DuplicatePolicy::ReplaceLast) {
                    replacedLines.push_back({group->second.latestNumber, group->second.latest});
                    group->second.latest = text;
                    group->second.latestNumber = number;
                    group->second.replaced = true;
                }
            }
            std::vector<const Group*> lastOfGroups;
            for (const auto& [groupForm, group] : groups) {
                if (group.replaced) {
                    lastOfGroups.push_back(&group);
                }
            }
            std::sort(lastOfGroups.begin(), lastOfGroups.end(),
                      [](const Group* a, const Group* b) { return a->first < b->first; });
            for (const Group* group : lastOfGroups) {
                WriteDecision(*replacements, record, group->first, group->latest);
            }
        }
        std::sort(replacedLines.begin(), replacedLines.end(),
                  [](const Replacement& a, const Replacement& b) { return a.number < b.number; });
        for (const Replacement& line : replacedLines) {
            WriteDecision(*replaced, record, line.number, line.text);
        }
        replacedLines.clear();
        m_duplicates->Add(std::move(duplicates));
        m_replacements->Add(std::move(replacements));
        m_replaced->Add(std::move(replaced));
    }
    m_partitions.clear();
}

std::optional<DuplicateDecision> PartitionedDecisions::NextDuplicate() {
    DuplicateDecision decision;
    if (!m_duplicates->Next(decision.number, decision.keptText)) {
        return std::nullopt;
    }
    return decision;
}

std::optional<Replacement> PartitionedDecisions::NextReplacement() {
    Replacement replacement;
    if (!m_replacements->Next(replacement.number, replacement.text)) {
        return std::nullopt;
    }
    return replacement;
}

std::optional<Replacement> PartitionedDecisions::NextReplaced() {
    Replacement replaced;
    if (!m_replaced->Next(replaced.number, replaced.text)) {
        return std::nullopt;
    }
    return replaced;
}

}  // namespace vesk
