#pragma once

#include <cassert>
#include <cstdint>

namespace vesk {

/// What a decider found for a line that is not new: ignored, kept without comparing; removed,
/// its form on a removal list, dropped without comparing; or a duplicate, named by the kept entry
/// of the first line with its form when that line was in the kept list already, else by that line's
/// number. One word, so that a part's outcomes lie close together.
class Outcome {
  public:
    static constexpr Outcome Ignored() noexcept { return Outcome(kIgnored); }
    static constexpr Outcome Removed() noexcept { return Outcome(kRemoved); }
    /// A duplicate of the line kept at `entry`, whose text comes with the outcome.
    static constexpr Outcome DuplicateOfEntry(std::uint64_t entry) noexcept {
        assert(entry <= kValue);
        return Outcome(kOfEntry | entry);
    }
    /// A duplicate of line `number`, which was not yet in the kept list.
    static constexpr Outcome DuplicateOfLine(std::uint64_t number) noexcept {
        assert(number <= kValue);
        return Outcome(number);
    }

    constexpr bool IsIgnored() const noexcept { return m_word == kIgnored; }
    constexpr bool IsRemoved() const noexcept { return m_word == kRemoved; }
    constexpr bool IsDuplicateOfEntry() const noexcept { return (m_word & kKind) == kOfEntry; }
    constexpr bool IsDuplicateOfLine() const noexcept { return (m_word & kKind) == 0; }
    constexpr std::uint64_t Entry() const noexcept {
        assert(IsDuplicateOfEntry());
        return m_word & kValue;
    }
    constexpr std::uint64_t Line() const noexcept {
        assert(IsDuplicateOfLine());
        return m_word;
    }

  private:
    // The two high bits tell the kind, the others hold the entry or the number.
    static constexpr std::uint64_t kKind = std::uint64_t{3} << 62;
    static constexpr std::uint64_t kValue = ~kKind;
    static constexpr std::uint64_t kOfEntry = std::uint64_t{1} << 62;
    static constexpr std::uint64_t kIgnored = std::uint64_t{2} << 62;
    static constexpr std::uint64_t kRemoved = std::uint64_t{3} << 62;

    explicit constexpr Outcome(std::uint64_t word) noexcept : m_word(word) {}

    std::uint64_t m_word;
};

static_assert(sizeof(Outcome) == sizeof(std::uint64_t));

}  // namespace vesk
