#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/background_writer.h"
#include "platform/atomic_file.h"
#include "platform/large_buffer.h"

namespace vesk {

/// The lines a run will write, in order. Each line is stored once in an arena, followed by a
/// line feed, so that the arena is the destination's content byte for byte. An entry is named
/// by the offset of its first byte. Lines never hold CR or LF.
///
/// A list that is written while it grows keeps only its latest lines in memory; older ones are
/// read back from the file when asked for, so that a long list needs little more memory than
/// its index.
class KeptList {
  public:
    using Entry = std::uint64_t;

    /// Written lines that stay in memory as well, so that duplicates of recent lines need no
    /// read back.
    static constexpr std::size_t kDefaultLinesInMemory = std::size_t{64} << 20;

    explicit KeptList(std::size_t linesInMemory = kDefaultLinesInMemory)
        : m_linesInMemory(linesInMemory) {}

    /// Makes room for `bytes` bytes of lines and line feeds.
    void Reserve(std::size_t bytes) { m_text.Reserve(bytes); }

    /// The entry that the next Append makes.
    Entry NextEntry() const noexcept { return m_text.Size(); }

    Entry Append(std::string_view line);

    /// The text that `entry` holds now: the line it was appended with, or its last replacement.
    /// The view lives until the next call. Throws FileError when reading a line back fails.
    std::string_view Text(Entry entry);

    /// Calls `visit(entry, line)` for every entry in order, with the line it was appended with.
    /// Lines that are only in the file are read from it in large blocks. Throws FileError.
    void ForEach(const std::function<void(Entry, std::string_view)>& visit);

    /// Puts `line` in the place of `entry`; the order of the entries does not change.
    void Replace(Entry entry, std::string_view line);

    /// Starts writing the entries appended since the last call, each followed by a line feed,
    /// on a thread of its own, so that a long list goes out while it is made; the file then
    /// holds the older lines. Only for a list whose entries are never replaced, and always with
    /// the same file. A write that fails is not reported here but by WriteTo, so that the run
    /// logs every line before it fails, as when the list is written only at the end.
    /// A file written in place (a device, a pipe) cannot be read back: its lines stay in memory
    /// and WriteTo writes them all.
    void WriteAppended(AtomicFile& file);

    /// Bytes appended and not yet handed to WriteAppended.
    std::size_t Unwritten() const noexcept { return m_text.Size() - m_writer.Handed(); }

    /// Writes every entry that WriteAppended has not written, in order, each followed by a
    /// line feed. Throws FileError, also for a write of WriteAppended that failed.
    void WriteTo(AtomicFile& file);

  private:
    static std::string_view LineAt(const LargeBuffer& arena, std::uint64_t offset);
    std::string_view ReadBack(Entry entry);

    std::size_t m_linesInMemory;
    LargeBuffer m_text;
    BackgroundWriter m_writer;       // after m_text, so that it stops before the arena goes
    std::size_t m_inMemoryFrom = 0;  // bytes before this are only in m_file
    AtomicFile* m_file = nullptr;    // set once lines are being written
    Entry m_readBackEntry = ~Entry{0};
    std::string m_readBack;
    // Replacements live in an arena of their own, so that m_text keeps the order of entries.
    LargeBuffer m_replacementText;
    std::unordered_map<Entry, std::uint64_t> m_replacements;
};

}  // namespace vesk
