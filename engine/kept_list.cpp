/*
 * Joins the numbering, which locates a line, to the text, which copies lines and writes them out.
 */
#include "engine/kept_list.h"

namespace vesk {

KeptList::Entry KeptList::CopyLine(const ReaderLocks::Hold& hold, std::uint64_t number,
                                   std::string& out) const {
    const LineNumbering::Place place = m_numbering.Locate(number);
    // Steps over `keptBefore` line feeds: with 2, the third line from `from` is copied.
    return m_text.CopyLineAfter(hold.Reader(), place.from, place.keptBefore, out);
}

void KeptList::WriteAppended(AtomicFile& file) {
    m_text.WriteAppended(file);
}

void KeptList::WriteTo(AtomicFile& file) {
    m_text.WriteRest(file);
}

}  // namespace vesk
