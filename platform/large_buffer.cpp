#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/free_page_reporting.h"

namespace vesk {
namespace {

constexpr std::size_t kPageSize = std::size_t{2} << 20;  // a huge page, also a whole small page

// Smaller buffers stay on small pages: a huge page is zeroed whole when first touched, which
// would cost a run over a short list more than its lookups.
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

// Huge pages spare random lookups in a large table most misses of address translation, unless
// each costs the host's faults for its 2 MiB: on a machine that gave its free memory back, a run
// after a pause of a few seconds took four times as long on them.
bool HugePagesPay() {
    static const bool pay = !FreePagesGoToHost();
    return pay;
}

std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

void AdviseHugePages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePagesFrom && HugePagesPay()) {
        ::madvise(data, bytes, MADV_HUGEPAGE);  // advice only: ignoring a refusal is right
    }
#endif
}

char* Map(std::size_t bytes) {
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
        throw std::bad_alloc();
    }
    AdviseHugePages(static_cast<char*>(data), bytes);
    return static_cast<char*>(data);
}

// `data` of `bytes` grown to `capacity` where it is or moved whole; null where the system cannot.
char* Remapped([[maybe_unused]] char* data, [[maybe_unused]] std::size_t bytes,
               [[maybe_unused]] std::size_t capacity) {
    // ThreadSanitizer does not see mremap: the moved pages would keep the history of what the
    // addresses held before, and it would report races that are none.
#if defined(MREMAP_MAYMOVE) && !defined(__SANITIZE_THREAD__)
    void* moved = ::mremap(data, bytes, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        throw std::bad_alloc();
    }
    AdviseHugePages(static_cast<char*>(moved), capacity);
    return static_cast<char*>(moved);
#else
    return nullptr;
#endif
}

}  // namespace

LargeBuffer::~LargeBuffer() {
    if (m_data != nullptr) {
        ::munmap(m_data, m_capacity);
    }
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        LargeBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void LargeBuffer::Reserve(std::size_t bytes) {
    if (bytes <= m_capacity) {
        return;
    }
    const std::size_t capacity = RoundUp(bytes);
    // Pages touched while the buffer was small stay small pages when it grows, and a lookup in
    // them misses the address cache far more often: a buffer that reaches huge pages moves to
    // a new mapping, copying the few small pages it has.
    const bool toHugePages =
        m_capacity < kHugePagesFrom && capacity >= kHugePagesFrom && HugePagesPay();
    char* data =
        m_data != nullptr && !toHugePages ? Remapped(m_data, m_capacity, capacity) : nullptr;
    if (data == nullptr) {
        data = Map(capacity);
        if (m_data != nullptr) {
            std::memcpy(data, m_data, m_capacity);  // users may hold bytes past the size
            ::munmap(m_data, m_capacity);
        }
    }
    m_data = data;
    m_capacity = capacity;
}

void LargeBuffer::Grow(std::size_t atLeast) {
    Reserve(std::max(atLeast, m_capacity + m_capacity / 2));
}

void LargeBuffer::Discard(std::size_t from, std::size_t to) {
    const std::size_t begin = from / kPageSize * kPageSize;
    const std::size_t end = to / kPageSize * kPageSize;
    if (begin < end && end <= m_capacity) {
        ::madvise(m_data + begin, end - begin, MADV_DONTNEED);
    }
}

void LargeBuffer::Populate([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t to) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kSmallPage = 4096;
    const std::size_t begin = from / kSmallPage * kSmallPage;
    const std::size_t end = std::min((to + kSmallPage - 1) / kSmallPage * kSmallPage, m_capacity);
    if (begin < end) {
        ::madvise(m_data + begin, end - begin, MADV_POPULATE_WRITE);  // advice only
    }
#endif
}

void LargeBuffer::Resize(std::size_t bytes) {
    Reserve(bytes);
    m_size = bytes;
}

}  // namespace vesk
