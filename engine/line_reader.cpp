#include "engine/line_reader.h"

#include <algorithm>
#include <cassert>

namespace vesk {
namespace {

constexpr std::size_t kBlockTarget = 256 * 1024;

}  // namespace

CLineReader::CLineReader(std::uint32_t nBufferSize, std::size_t readChunks, LineGrammar grammar)
    : m_nBufferSize(nBufferSize),
      m_splitter(nBufferSize, grammar),
      m_nBlockSize(
          (readChunks > 0 ? readChunks : std::max<std::size_t>(1, kBlockTarget / m_nBufferSize)) *
          m_nBufferSize) {
    assert(nBufferSize >= 2);
    // Not zeroed: its pages cost memory only once a read fills them, which for a short file
    // (or a filter file that is never opened) is one page or none.
    m_block = std::make_unique_for_overwrite<char[]>(m_nBlockSize);
}

CLineReader::~CLineReader() = default;

bool CLineReader::Open(const std::string& path) {
    m_nBytesRead = 0;
    return m_file.OpenForReading(path);
}

void CLineReader::Close() {
    m_file.Close();
    m_splitter.Reset();
    m_lastBlock = false;
}

std::uint64_t CLineReader::ReadLine(std::string& strLine) {
    strLine.clear();
    return AppendLine(strLine);
}

std::uint64_t CLineReader::AppendLine(std::string& text) {
    for (;;) {
        std::string_view bytes;
        const LineSplitter::Stop stop = m_splitter.Next(bytes);
        text.append(bytes);
        if (stop == LineSplitter::Stop::Line) {
            return m_splitter.Line();
        }
        if (stop == LineSplitter::Stop::Overflow) {
            return Overflow();
        }
        if (m_lastBlock) {
            m_lastBlock = false;  // a call after the end reads on, as the file may have grown
            if (m_splitter.Finish()) {
                return m_splitter.Line();
            }
            m_splitter.Reset();
            return 0;
        }
        const std::size_t read = m_file.Read(m_block.get(), m_nBlockSize);
        m_nBytesRead += read;
        m_lastBlock = read < m_nBlockSize;
        m_splitter.Feed({m_block.get(), read});
    }
}

std::uint64_t CLineReader::Overflow() {
    m_strMessage = "m_pBuffer overflow in line " + std::to_string(m_splitter.Line()) +
                   " (line length over " + std::to_string(m_nBufferSize) + " chars)";
    if (m_warningHandler) {
        m_warningHandler("Warning !", m_strMessage);
    }
    return m_splitter.Line();
}

}  // namespace vesk
