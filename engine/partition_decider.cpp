/*
 * Finds the duplicates among one partition's spilled lines and writes the decisions about them as
 * compact streams. Decide reads the lines in order, looks each form up in the hash table of
 * Groups, and writes a decision for a repeat unless it is ignored. Under ReplaceLast a second pass
 * over the groups writes which first lines get a new text and which lines supplied it. Numbers are
 * stored as steps from the one before, so writer and reader must both start from 0 and go through
 * a stream in order.
 */
#include "engine/partition_decider.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_error.h"

namespace vesk {
namespace {

// A spilled line: the number's step from the line before, then (form's size << 2 | text
// differs << 1 | ignored), then, where the text differs, its size; the form, the text.
constexpr std::uint64_t kIgnored = 1;
// A form of 5 bytes with a differing text gives 5 << 2 | 2 = 22; an ignored line whose text is its
// form gives 21.
constexpr std::uint64_t kTextDiffers = 2;
constexpr std::size_t kMostHeaderBytes = 3 * kMostVarintBytes;

// A form that rules left alone views its line's own bytes.
bool SameBytes(std::string_view a, std::string_view b) {
    // Equal pointers settle the usual case without reading the bytes.
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// A stream that ends inside a record is reported as an input/output error on its directory.
[[noreturn]] void ThrowCut(const SpillStreamReader& stream) {
    throw FileError(stream.Directory(), EIO);
}

// Reads `count` numbers from the stream's next bytes; false at its end.
bool ReadNumbers(SpillStreamReader& stream, std::uint64_t* values, int count) {
    // Asks for the longest header whatever `count` is. Fewer bytes near the end are no error while
    // the numbers are whole; only finding none at all is the regular end.
    const std::size_t readable = stream.Fill(kMostHeaderBytes);
    if (readable == 0) {
        return false;
    }
    std::size_t used = 0;
    for (int index = 0; index < count; ++index) {
        const std::size_t taken = GetVarint(stream.Data() + used, readable - used, values[index]);
        if (taken == 0) {
            ThrowCut(stream);
        }
        used += taken;
    }
    stream.Skip(used);
    return true;
}

// Leaves the bytes unskipped: the caller skips them, and may use the view until it next reads from
// the stream.
std::string_view TakeBytes(SpillStreamReader& stream, std::uint64_t size) {
    if (stream.Fill(static_cast<std::size_t>(size)) < size) {
        ThrowCut(stream);
    }
    return {stream.Data(), static_cast<std::size_t>(size)};
}

// The kept line of each form in a partition, and what ReplaceLast needs of it. A group's form
// and first text lie in the arena, the text just after the form where it differs.
struct Group {
    // Kept in full, so that Rehash can place the group again without hashing its form.
    std::uint64_t hash;
    std::uint64_t offset;
    std::uint64_t formSize;
    std::uint64_t textSize;  // kSameText: the text is the form
};
constexpr std::uint64_t kSameText = UINT64_MAX;

struct LatestOfGroup {
    std::uint64_t firstNumber;
    std::uint64_t lastNumber;  // the first number while no line replaced the first
    std::uint64_t offset;      // of the latest line's text in the arena
    std::uint64_t size;
    std::uint64_t capacity;  // 0 while it is the group's first text, which holds the form too
};

// A table entry: 24 bits of the hash that neither the slot nor the partition takes, then the
// group's index + 1; 0 is free.
constexpr unsigned kIndexBits = 40;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;

// Moves bits 32 to 55 of the hash to the top 24 bits. The hash 0x0012345600000007 gives the tag
// 0x123456 and, among 4096 slots, slot 7.
std::uint64_t Tag(std::uint64_t hash) {
    return ((hash >> 32) & 0xFFFFFF) << kIndexBits;
}

template <typename T>
T* Items(LargeBuffer& buffer) {
    return reinterpret_cast<T*>(buffer.Data());
}

}  // namespace

// An open-addressing hash table from forms to groups. Groups lie in the order they were made,
// which is that of their first lines, and refer to their bytes by offset into the arena, so growth
// leaves the stored positions valid.
class PartitionDecider::Groups {
  public:
    explicit Groups(DuplicatePolicy policy) : m_policy(policy) { Rehash(kLeastSlots); }

    // Empty again, with the memory kept.
    void Clear() {
        // The table keeps the slot count it has grown to, so m_mask stays right and the next
        // partition need not grow it again.
        std::memset(m_slots.Data(), 0, m_slots.Size());
        m_groups.Resize(0);
        m_latest.Resize(0);
        m_arena.Resize(0);
        m_count = 0;
    }
    std::uint64_t Memory() const noexcept {
        return m_slots.Capacity() + m_groups.Capacity() + m_latest.Capacity() + m_arena.Capacity();
    }

    std::size_t Count() const noexcept { return m_count; }
    Group& At(std::size_t index) { return Items<Group>(m_groups)[index]; }
    LatestOfGroup& Latest(std::size_t index) { return Items<LatestOfGroup>(m_latest)[index]; }
    std::string_view Bytes(std::uint64_t offset, std::uint64_t size) const {
        return {m_arena.Data() + offset, static_cast<std::size_t>(size)};
    }
    // Gives the first line's text only while SetLatest was not called: that may write a later text
    // over it. Decide therefore uses this under ReplaceFirst alone.
    std::string_view Text(const Group& group) const {
        return group.textSize == kSameText ? Bytes(group.offset, group.formSize)
                                           : Bytes(group.offset + group.formSize, group.textSize);
    }

    // The group of `form`, made for a line `number` with `text` when there is none; `added`
    // tells which.
    std::size_t FindOrAdd(std::uint64_t hash, std::string_view form, std::string_view text,
                          std::uint64_t number, bool& added) {
        const std::uint64_t tag = Tag(hash);
        std::uint64_t* slots = Items<std::uint64_t>(m_slots);
        // Probes slot after slot, wrapping at the end. A free slot proves the form absent, because
        // entries are never removed singly; the search ends because Add keeps free slots.
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint64_t entry = slots[slot];
            if (entry == 0) {
                added = true;
                return Add(slot, hash, form, text, number);
            }
            // An equal tag only hints at a match and spares most reads of the arena; the size and
            // bytes of the form decide.
            if ((entry & ~kIndexMask) == tag) {
                const std::size_t index = (entry & kIndexMask) - 1;
                const Group& group = At(index);
                if (group.formSize == form.size() &&
                    std::memcmp(m_arena.Data() + group.offset, form.data(), form.size()) == 0) {
                    added = false;
                    return index;
                }
            }
        }
    }

    // Under ReplaceLast: `text`, of line `number`, is now the group's latest.
    void SetLatest(std::size_t index, std::string_view text, std::uint64_t number) {
        LatestOfGroup& latest = Latest(index);
        // Set even when the text is unchanged, since this line still becomes the group's last and
        // is written as such.
        latest.lastNumber = number;
        if (Bytes(latest.offset, latest.size) == text) {
            return;
        }
        // A first text that is also the form has capacity 0, so a longer text moves to new space
        // and the form used for lookups stays intact. Doubling limits the moves: a text of 12
        // bytes over a capacity of 10 gets 20, and a later one of 15 fits. The old space stays
        // unused until Clear.
        if (text.size() > latest.capacity) {
            latest.capacity = std::max<std::uint64_t>(text.size(), 2 * latest.capacity);
            latest.offset = m_arena.Size();
            m_arena.Resize(m_arena.Size() + latest.capacity);
        }
        std::memcpy(m_arena.Data() + latest.offset, text.data(), text.size());
        latest.size = text.size();
    }

  private:
    std::size_t Add(std::size_t slot, std::uint64_t hash, std::string_view form,
                    std::string_view text, std::uint64_t number) {
        const std::size_t index = m_count++;
        const bool sameText = SameBytes(text, form);
        Group group{hash, m_arena.Size(), form.size(), sameText ? kSameText : text.size()};
        m_arena.Append(form);
        if (!sameText) {
            m_arena.Append(text);
        }
        m_groups.Append(std::string_view(reinterpret_cast<const char*>(&group), sizeof group));
        if (m_policy == DuplicatePolicy::ReplaceLast) {
            const std::uint64_t textOffset = sameText ? group.offset : group.offset + form.size();
            const LatestOfGroup latest{number, number, textOffset, text.size(),
                                       sameText ? 0 : text.size()};
            m_latest.Append(
                std::string_view(reinterpret_cast<const char*>(&latest), sizeof latest));
        }
        // The index is stored plus 1, so that an entry with tag 0 and index 0 is not taken for a
        // free slot.
        Items<std::uint64_t>(m_slots)[slot] = Tag(hash) | (index + 1);
        // Keeps the table at most half full: with 4096 slots, the 2048th group makes 4096 > 4095
        // and doubles it.
        if (2 * m_count > m_mask) {
            Rehash(2 * (m_mask + 1));
        }
        return index;
    }

    // `slotCount` must be a power of two for m_mask to work. The table is rebuilt from the groups
    // alone, so their indices do not change, and it relies on the new buffer starting out as
    // zeros.
    void Rehash(std::size_t slotCount) {
        LargeBuffer slots;
        slots.Resize(slotCount * sizeof(std::uint64_t));
        m_mask = slotCount - 1;
        std::uint64_t* table = Items<std::uint64_t>(slots);
        for (std::size_t index = 0; index < m_count; ++index) {
            const std::uint64_t hash = At(index).hash;
            std::size_t slot = hash & m_mask;
            while (table[slot] != 0) {
                slot = (slot + 1) & m_mask;
            }
            table[slot] = Tag(hash) | (index + 1);
        }
        m_slots = std::move(slots);
    }

    static constexpr std::size_t kLeastSlots = std::size_t{1} << 12;

    DuplicatePolicy m_policy;
    LargeBuffer m_slots;
    std::size_t m_mask = 0;
    LargeBuffer m_groups;  // of Group
    LargeBuffer m_latest;  // of LatestOfGroup, under ReplaceLast
    LargeBuffer m_arena;
    std::size_t m_count = 0;
};

// An upper bound that counts the text even where it equals the form and is not written.
std::size_t SpilledLineBound(const SpilledLine& line) {
    return kMostHeaderBytes + line.form.size() + line.text.size();
}

// Writes one record at `at`, which needs SpilledLineBound bytes of room, and returns its end. With
// `previous` null the number's step is left out, and the record is not yet one that Decide can
// read.
char* PutSpilledLine(char* at, const SpilledLine& line, const std::uint64_t* previous) {
    const bool sameText = SameBytes(line.text, line.form);
    const std::size_t textSize = sameText ? 0 : line.text.size();
    if (previous != nullptr) {
        at = PutVarint(at, line.number - *previous);
    }
    at = PutVarint(at, (std::uint64_t{line.form.size()} << 2) | (sameText ? 0 : kTextDiffers) |
                           (line.ignored ? kIgnored : 0));
    if (!sameText) {
        at = PutVarint(at, textSize);
    }
    std::memcpy(at, line.form.data(), line.form.size());
    at += line.form.size();
    if (!sameText) {
        std::memcpy(at, line.text.data(), textSize);
        at += textSize;
    }
    return at;
}

void WriteSpilledLine(SpillStreamWriter& stream, const SpilledLine& line, std::uint64_t previous) {
    stream.Commit(PutSpilledLine(stream.Room(SpilledLineBound(line)), line, &previous));
}

// The stream does not record whether a text follows, so ReadDecision must be called with or
// without `text` just as the decision was written.
void WriteDecision(SpillStreamWriter& stream, std::uint64_t number, std::uint64_t previous,
                   const std::string_view* text) {
    const std::size_t textSize = text != nullptr ? text->size() : 0;
    char* at = stream.Room(2 * kMostVarintBytes + textSize);
    at = PutVarint(at, number - previous);
    if (text != nullptr) {
        at = PutVarint(at, textSize);
        std::memcpy(at, text->data(), textSize);
        at += textSize;
    }
    stream.Commit(at);
}

// `number` must hold the previous decision's number, or 0 at the start: the step is added to it.
// The view in `text` lasts until the stream is read again.
bool ReadDecision(SpillStreamReader& stream, std::uint64_t& number, std::string_view* text) {
    std::uint64_t values[2];
    if (!ReadNumbers(stream, values, text != nullptr ? 2 : 1)) {
        return false;
    }
    number += values[0];
    if (text != nullptr) {
        *text = TakeBytes(stream, values[1]);
        stream.Skip(text->size());
    }
    return true;
}

PartitionDecider::PartitionDecider(DuplicatePolicy policy, FormHash hash)
    : m_policy(policy), m_hash(hash) {}

// Defined here because destroying m_groups needs the complete type Groups.
PartitionDecider::~PartitionDecider() = default;

std::uint64_t PartitionDecider::Memory() const noexcept {
    return m_groups ? m_groups->Memory() : 0;
}

void PartitionDecider::Release() {
    m_groups.reset();
}

std::uint64_t PartitionDecider::Decide(SpillStreamReader& lines, const PartitionOutcome& outcome) {
    // Reuses the memory that the partition before has grown.
    if (m_groups) {
        m_groups->Clear();
    } else {
        m_groups = std::make_unique<Groups>(m_policy);
    }
    Groups& groups = *m_groups;
    const DuplicatePolicy policy = m_policy;
    std::uint64_t number = 0;
    std::uint64_t lastDuplicate = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t header[2];
    while (ReadNumbers(lines, header, 2)) {
        number += header[0];
        std::uint64_t textSize = 0;
        if ((header[1] & kTextDiffers) != 0 && !ReadNumbers(lines, &textSize, 1)) {
            ThrowCut(lines);
        }
        const std::uint64_t formSize = header[1] >> 2;
        // Form and text are taken in one call, so that both views stay readable together; a second
        // read could move the first one's bytes.
        const std::string_view bytes = TakeBytes(lines, formSize + textSize);
        const std::string_view form = bytes.substr(0, formSize);
        const std::string_view text =
            (header[1] & kTextDiffers) != 0 ? bytes.substr(formSize) : form;
        bool added = false;
        const std::size_t index = groups.FindOrAdd(m_hash(form), form, text, number, added);
        lines.Skip(bytes.size());
        // The lookup comes first, so an ignored line with a new form still founds a group, and
        // later lines repeat it. An ignored repeat is not counted and does not become the latest.
        if (added || (header[1] & kIgnored) != 0) {
            continue;
        }
        ++duplicates;
        if (policy == DuplicatePolicy::ReplaceFirst) {
            const std::string_view kept = groups.Text(groups.At(index));
            WriteDecision(outcome.duplicates, number, lastDuplicate, &kept);
        } else {
            const LatestOfGroup& latest = groups.Latest(index);
            const std::string_view kept = groups.Bytes(latest.offset, latest.size);
            // Must come before SetLatest, which may write over the bytes that `kept` views.
            WriteDecision(outcome.duplicates, number, lastDuplicate, &kept);
            groups.SetLatest(index, text, number);
        }
        lastDuplicate = number;
    }
    if (policy == DuplicatePolicy::ReplaceLast) {
        std::vector<std::uint64_t> lasts;
        std::uint64_t previous = 0;
        // Groups follow their first lines' order, so the replacements come out ascending without a
        // sort.
        for (std::size_t index = 0; index < groups.Count(); ++index) {
            const LatestOfGroup& latest = groups.Latest(index);
            if (latest.lastNumber != latest.firstNumber) {
                const std::string_view text = groups.Bytes(latest.offset, latest.size);
                WriteDecision(outcome.replacements, latest.firstNumber, previous, &text);
                previous = latest.firstNumber;
                lasts.push_back(latest.lastNumber);
            }
        }
        std::sort(lasts.begin(), lasts.end());
        previous = 0;
        for (const std::uint64_t last : lasts) {
            WriteDecision(outcome.lasts, last, previous, nullptr);
            previous = last;
        }
    }
    return duplicates;
}

}  // namespace vesk
