#pragma once

#include <cstddef>

namespace vesk {

/// Keeps a shared mapping of a file from ending the program when the file is cut under it:
/// touching a page past the file's new end raises SIGBUS. While a range is watched, a SIGBUS in
/// it puts zero pages of no file in place of the whole range and notes the fault, so that the
/// store that met it completes in memory and its writer can tell afterwards that the bytes did
/// not reach the file. SIGBUS anywhere else keeps its default action.
class MappingGuard {
  public:
    /// Watches [begin, begin + size) until the returned guard is dropped. Throws
    /// std::length_error when all slots are taken.
    static MappingGuard Watch(void* begin, std::size_t size);

    MappingGuard() = default;
    ~MappingGuard();
    MappingGuard(MappingGuard&& other) noexcept;
    MappingGuard& operator=(MappingGuard&& other) noexcept;
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    /// Whether a store in the range met a fault since it was watched.
    bool Faulted() const noexcept;

    /// Stops watching; the range's mapping, file or zero pages, stays the caller's to unmap.
    void Release() noexcept;

  private:
    explicit MappingGuard(int slot) : m_slot(slot) {}

    int m_slot = -1;
};

}  // namespace vesk
