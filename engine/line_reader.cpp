#include "engine/line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vesk {
namespace {

constexpr std::size_t kBlockTarget = 256 * 1024;
constexpr std::uint32_t kNotSearched = UINT32_MAX;

inline bool IsBreak(char byte) {
    return byte == '\r' || byte == '\n';
}

inline std::uint32_t FindByte(const char* chunk, std::uint32_t from, std::uint32_t end, char byte) {
    const void* hit = std::memchr(chunk + from, byte, end - from);
    return hit == nullptr ? end : static_cast<std::uint32_t>(static_cast<const char*>(hit) - chunk);
}

}  // namespace

CLineReader::CLineReader(std::uint32_t nBufferSize)
    : m_nBufferSize(nBufferSize),
      m_nBlockSize(std::max<std::size_t>(1, kBlockTarget / m_nBufferSize) * m_nBufferSize) {
    assert(nBufferSize >= 2);
    // Not zeroed: its pages cost memory only once a read fills them, which for a short file
    // (or a filter file that is never opened) is one page or none.
    m_block = std::make_unique_for_overwrite<char[]>(m_nBlockSize);
    m_pBuffer = m_block.get();
}

CLineReader::~CLineReader() = default;

bool CLineReader::Open(const std::string& path) {
    return m_file.OpenForReading(path);
}

void CLineReader::Close() {
    m_file.Close();
    m_nLine = 0;
    m_nPos = 0;
    m_nBytesInBuffer = 0;
    m_nBlockBytes = 0;
    m_nBlockPos = 0;
}

bool CLineReader::NextChunk(bool& lastChunk) {
    if (m_nBlockPos == m_nBlockBytes) {
        m_nBlockBytes = m_file.Read(m_block.get(), m_nBlockSize);
        m_nBlockPos = 0;
    }
    const std::size_t count = std::min<std::size_t>(m_nBufferSize, m_nBlockBytes - m_nBlockPos);
    m_pBuffer = m_block.get() + m_nBlockPos;
    m_nBlockPos += count;
    m_nBytesInBuffer = static_cast<std::uint32_t>(count);
    m_nPos = 0;
    m_nNextCr = kNotSearched;
    m_nNextLf = kNotSearched;
    if (count < m_nBufferSize) {
        lastChunk = true;
    }
    return count > 0;
}

std::uint32_t CLineReader::FindBreak() {
    if (m_nNextCr < m_nPos || m_nNextCr == kNotSearched) {
        m_nNextCr = FindByte(m_pBuffer, m_nPos, m_nBytesInBuffer, '\r');
    }
    if (m_nNextLf < m_nPos || m_nNextLf == kNotSearched) {
        m_nNextLf = FindByte(m_pBuffer, m_nPos, m_nBytesInBuffer, '\n');
    }
    return std::min(m_nNextCr, m_nNextLf);
}

std::uint64_t CLineReader::ReadLine(std::string& strLine) {
    strLine.clear();
    return AppendLine(strLine);
}

std::uint64_t CLineReader::AppendLine(std::string& text) {
    const std::size_t start = text.size();
    const std::size_t capacity = m_nBufferSize - 1;
    bool lastChunk = false;
    bool haveData = true;
    if (m_nLine == 0 || m_nPos == m_nBytesInBuffer) {
        haveData = NextChunk(lastChunk);
    }
    while (haveData) {
        while (m_nPos < m_nBytesInBuffer) {
            const std::uint32_t breakAt = FindBreak();
            const std::size_t length = text.size() - start;
            const std::size_t take = std::min<std::size_t>(breakAt - m_nPos, capacity - length);
            text.append(m_pBuffer + m_nPos, take);
            m_nPos += static_cast<std::uint32_t>(take);
            if (m_nPos < breakAt) {
                return Overflow();
            }
            if (m_nPos == m_nBytesInBuffer) {
                break;
            }
            // A break byte. Two in a row inside this chunk are one line break.
            if (m_nPos + 1 < m_nBytesInBuffer && IsBreak(m_pBuffer[m_nPos + 1])) {
                if (text.size() == start) {
                    ++m_nLine;
                }
                ++m_nPos;
            }
            if (text.size() != start) {
                // m_nPos stays on the break, which the next call examines again.
                return ++m_nLine;
            }
            ++m_nPos;
        }
        if (lastChunk) {
            break;
        }
        haveData = NextChunk(lastChunk);
    }
    if (text.size() != start) {
        return ++m_nLine;
    }
    m_nLine = 0;
    return 0;
}

std::uint64_t CLineReader::Overflow() {
    ++m_nLine;
    m_strMessage = "m_pBuffer overflow in line " + std::to_string(m_nLine) + " (line length over " +
                   std::to_string(m_nBufferSize) + " chars)";
    if (m_warningHandler) {
        m_warningHandler("Warning !", m_strMessage);
    }
    return m_nLine;
}

}  // namespace vesk
