#include "engine/line_splitter.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vesk {
namespace {

constexpr std::size_t kNotSearched = SIZE_MAX;

bool IsBreak(char byte) {
    return byte == '\r' || byte == '\n';
}

}  // namespace

LineSplitter::LineSplitter(std::uint32_t chunkSize, LineGrammar grammar)
    : m_chunkSize(chunkSize), m_grammar(grammar) {
    assert(chunkSize >= 2);
}

void LineSplitter::Feed(std::string_view part, std::uint32_t offsetInChunk) {
    assert(m_pos == m_part.size() && "the part before is not split to its end");
    assert(offsetInChunk < m_chunkSize);
    m_part = part;
    m_pos = 0;
    m_chunkEnd = std::min<std::size_t>(m_chunkSize - offsetInChunk, part.size());
    m_nextCr = kNotSearched;
    m_nextLf = kNotSearched;
}

void LineSplitter::Reset() {
    m_part = {};
    m_pos = 0;
    m_chunkEnd = 0;
    m_pending = 0;
    m_line = 0;
}

std::size_t LineSplitter::NextBreak() {
    const auto find = [&](char byte) {
        const void* hit = std::memchr(m_part.data() + m_pos, byte, m_part.size() - m_pos);
        return hit == nullptr
                   ? m_part.size()
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - m_part.data());
    };
    if (m_nextCr < m_pos || m_nextCr == kNotSearched) {
        m_nextCr = find('\r');
    }
    if (m_nextLf < m_pos || m_nextLf == kNotSearched) {
        m_nextLf = find('\n');
    }
    return std::min(m_nextCr, m_nextLf);
}

LineSplitter::Stop LineSplitter::Next(std::string_view& bytes) {
    if (m_grammar == LineGrammar::Exact) {
        return NextExact(bytes);
    }
    const char* text = m_part.data();
    const std::size_t capacity = m_chunkSize - 1;
    // Most calls start on the break that ended the line before, inside its chunk: it is stepped
    // over as the loop below would, without its searches.
    if (m_pending == 0 && m_pos < m_chunkEnd && IsBreak(text[m_pos])) {
        if (m_pos + 1 < m_chunkEnd && IsBreak(text[m_pos + 1])) {
            ++m_line;  // a pair with no line before it: a blank line
            ++m_pos;
        }
        ++m_pos;
    }
    std::size_t start = m_pos;  // the line's first byte in this part
    for (;;) {
        if (m_pos == m_part.size()) {
            bytes = {text + start, m_pos - start};
            m_pending += m_pos - start;
            return Stop::NeedText;
        }
        if (m_pos == m_chunkEnd) {
            m_chunkEnd = std::min(m_chunkEnd + m_chunkSize, m_part.size());
        }
        const std::size_t breakAt = std::min(NextBreak(), m_chunkEnd);
        const std::size_t length = m_pending + (m_pos - start);
        m_pos += std::min(breakAt - m_pos, capacity - length);
        if (m_pos < breakAt) {
            bytes = {text + start, m_pos - start};
            m_pending = 0;
            ++m_line;
            return Stop::Overflow;
        }
        if (m_pos == m_chunkEnd) {
            continue;  // the line goes on in the next chunk
        }
        // A break byte. Two in a row inside this chunk are one line break.
        const bool empty = m_pending + (m_pos - start) == 0;
        const std::size_t end = m_pos;
        if (m_pos + 1 < m_chunkEnd && IsBreak(text[m_pos + 1])) {
            if (empty) {
                ++m_line;
            }
            ++m_pos;
        }
        if (!empty) {
            // m_pos stays on the break, which the next call examines again.
            bytes = {text + start, end - start};
            m_pending = 0;
            ++m_line;
            return Stop::Line;
        }
        start = ++m_pos;
    }
}

LineSplitter::Stop LineSplitter::NextExact(std::string_view& bytes) {
    const std::string_view rest = m_part.substr(m_pos);
    const std::size_t lineFeed = rest.find('\n');
    if (lineFeed == std::string_view::npos) {
        bytes = rest;
        m_pending += rest.size();
        m_pos = m_part.size();
        return Stop::NeedText;
    }
    bytes = rest.substr(0, lineFeed);
    m_pos += lineFeed + 1;
    m_pending = 0;
    ++m_line;
    return Stop::Line;
}

// The piece's last bytes are a run of content and then a run of breaks. The latest cut is a
// chunk's end inside the breaks, else the last of the long line's pieces that ends inside the
// run of content, else that run's first byte, which follows a break. So a piece without a cut
// is at most a few chunks long, and is searched whole.
LineSplitter::Cut LineSplitter::LastCut(std::string_view piece, std::uint32_t offsetInChunk,
                                        std::size_t newBytes) const {
    if (m_grammar == LineGrammar::Exact) {
        const std::size_t searched = piece.size() - std::min(newBytes, piece.size());
        const std::size_t lineFeed = piece.substr(searched).rfind('\n');
        return {lineFeed == std::string_view::npos ? 0 : searched + lineFeed + 1, false};
    }
    std::size_t breaks = piece.size();
    while (breaks > 0 && IsBreak(piece[breaks - 1])) {
        --breaks;
    }
    const std::size_t intoChunk = (offsetInChunk + piece.size()) % m_chunkSize;
    if (intoChunk <= piece.size() && piece.size() - intoChunk > breaks) {
        return {piece.size() - intoChunk, false};
    }
    std::size_t content = breaks;
    while (content > 0 && !IsBreak(piece[content - 1])) {
        --content;
    }
    // The piece starts a line or a long line's piece, so those pieces end capacity bytes apart.
    const std::size_t capacity = m_chunkSize - 1;
    if (breaks - content > capacity) {
        return {content + (breaks - content - 1) / capacity * capacity, true};
    }
    return {content, false};
}

bool LineSplitter::Finish() {
    if (m_pending == 0) {
        return false;
    }
    m_pending = 0;
    ++m_line;
    return true;
}

}  // namespace vesk
