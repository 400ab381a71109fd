#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vesk {

/// A growable block of bytes for the big tables of a run. It is taken from the system in
/// whole pages that start out zero and cost memory only once touched; where the system offers
/// huge pages they are asked for, since random lookups in a large table otherwise spend most
/// of their time on address translation, but not where the system gives its free memory back
/// to a host (FreePagesGoToHost). Growing keeps the content. Throws std::bad_alloc.
class LargeBuffer {
  public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    /// Makes the capacity at least `bytes`; new bytes are zero.
    void Reserve(std::size_t bytes);

    /// Appends `bytes`, growing by half again when full.
    void Append(std::string_view bytes) {
        if (bytes.empty()) {
            return;  // an empty buffer may have no memory yet, and memcpy wants a real pointer
        }
        if (m_size + bytes.size() > m_capacity) {
            Grow(m_size + bytes.size());
        }
        std::memcpy(m_data + m_size, bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    void Append(char byte) {
        if (m_size == m_capacity) {
            Grow(m_size + 1);
        }
        m_data[m_size++] = byte;
    }

    /// Sets the size to `bytes` (within the capacity, which grows when needed).
    void Resize(std::size_t bytes);

    /// Takes the memory of the pages from the one that holds `from` up to the one that holds
    /// `to` (excluded) now, zero where they are new, for bytes about to be read and then written:
    /// a read of an untouched page maps the shared zero page, and the first write after it then
    /// trades that page for a new one, at the cost of an address-cache flush on every core of
    /// the process. Where the system cannot, the pages come when touched, as before.
    void Populate(std::size_t from, std::size_t to);

    /// Gives the memory of the pages from the one that holds `from` up to the one that holds
    /// `to` (excluded) back to the system, for bytes that are no longer used; they read as zero
    /// afterwards. The size does not change.
    void Discard(std::size_t from, std::size_t to);

    char* Data() noexcept { return m_data; }
    const char* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }
    std::size_t Capacity() const noexcept { return m_capacity; }

  private:
    void Grow(std::size_t atLeast);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace vesk
