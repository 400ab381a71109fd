#include "engine/kept_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/file_error.h"

namespace vesk {

KeptList::Entry KeptList::CopyLine(unsigned reader, std::uint64_t number, std::string& out) const {
    const std::lock_guard lock(m_readerLocks.Of(reader));
    const LineNumbering::Place place = m_numbering.Locate(number);
    return m_text.CopyLineAfter(place.from, place.keptBefore, out);
}

void KeptList::ForEachBlock(AtomicFile& file,
                            const std::function<void(std::string_view)>& visit) const {
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    if (m_text.AllInMemory()) {
        // The lines lie side by side in memory: blocks of them need no copy.
        Entry from = 0;
        for (Entry entry = 0; entry < m_text.End();) {
            entry += m_text.LineInMemory(entry).size() + 1;
            if (entry - from >= kBlock || entry == m_text.End()) {
                const std::string_view first = m_text.LineInMemory(from);
                visit(std::string_view(first.data(), static_cast<std::size_t>(entry - from)));
                from = entry;
            }
        }
        return;
    }
    std::string buffer(kBlock, '\0');
    Entry at = 0;          // where the buffer's first byte lies in the file
    std::size_t held = 0;  // bytes of the buffer read so far; those before `searched` hold no LF
    std::size_t searched = 0;
    while (at + held < m_text.End()) {
        if (held == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // a line longer than a block
        }
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<Entry>(buffer.size() - held, m_text.End() - at - held));
        const std::size_t got = file.ReadAt(at + held, buffer.data() + held, wanted);
        if (got == 0) {
            throw FileError(file.Target(), EIO);  // the file holds every line
        }
        held += got;
        const char* begin = buffer.data();
        const char* last = nullptr;
        for (const char* end = begin + held; end > begin + searched; --end) {
            if (end[-1] == '\n') {
                last = end;
                break;
            }
        }
        if (last == nullptr) {
            searched = held;
            continue;
        }
        const auto whole = static_cast<std::size_t>(last - begin);
        visit(std::string_view(begin, whole));
        std::memmove(buffer.data(), last, held - whole);
        at += whole;
        held -= whole;
        searched = held;
    }
    if (held > 0) {
        throw FileError(file.Target(), EIO);  // every line ends with a line feed
    }
}

void KeptList::WriteAppended(AtomicFile& file) {
    m_text.WriteAppended(file);
}

void KeptList::WriteTo(AtomicFile& file) {
    m_text.WriteRest(file);
}

}  // namespace vesk
