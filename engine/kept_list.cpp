#include "engine/kept_list.h"

#include <mutex>

namespace vesk {

KeptList::Entry KeptList::CopyLine(unsigned reader, std::uint64_t number, std::string& out) const {
    const std::lock_guard lock(m_readerLocks.Of(reader));
    const LineNumbering::Place place = m_numbering.Locate(number);
    return m_text.CopyLineAfter(place.from, place.keptBefore, out);
}

void KeptList::WriteAppended(AtomicFile& file) {
    m_text.WriteAppended(file);
}

void KeptList::WriteTo(AtomicFile& file) {
    m_text.WriteRest(file);
}

}  // namespace vesk
