#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/spill_file.h"

namespace vesk {

/// A copy of a source that can be read only once (standard input, a pipe, a device) in a
/// temporary file, so that a run reads it as a file of known size as often as it needs. The
/// copy is a SpillFile: unlinked at once, it lives as long as the object.
class SourceSpool {
  public:
    /// Copies all that `source` gives from where it stands into a temporary file in
    /// `directory`. Throws FileError, which names the source's path for a failure of the source
    /// and the directory for one of the copy ("/tmp: No space left on device").
    SourceSpool(File& source, const std::string& directory);

    /// A path that opens the copy from its start: "/proc/self/fd/<n>".
    const std::string& Path() const noexcept { return m_path; }

    /// The copy's size.
    std::uint64_t Size() const noexcept { return m_copy.Size(); }

  private:
    SpillFile m_copy;
    std::string m_path;
};

}  // namespace vesk
