/*
 * Drains a source into a spill file, block by block, until a read gives nothing.
 */
#include "platform/source_spool.h"

#include <memory>

namespace vesk {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

}  // namespace

SourceSpool::SourceSpool(File& source, const std::string& directory)
    : m_copy(directory, kCopyBlock),
      m_path("/proc/self/fd/" + std::to_string(m_copy.NativeHandle())) {
    const auto block = std::make_unique<char[]>(kCopyBlock);
    while (const std::size_t got = source.Read(block.get(), kCopyBlock)) {
        m_copy.Write({block.get(), got});
    }
    // A reader that opens the path sees only the file, not the buffer.
    m_copy.Flush();
}

}  // namespace vesk
