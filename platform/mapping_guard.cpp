/*
 * Turns a SIGBUS inside a registered address range into a flag its owner can poll. Watch claims a
 * slot in a process-wide table; the handler looks the faulting address up there, swaps in zero
 * pages and marks the slot, which Faulted reads through the guard's index. Release frees the slot
 * for a later Watch.
 */
#include "platform/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vesk {
namespace {

// kFilling reserves a slot while Watch writes its fields; the handler skips it.
enum RangeState : int { kFree, kFilling, kWatched };

struct Range {
    std::atomic<int> state{kFree};
    std::atomic<bool> faulted{false};
    void* begin = nullptr;
    std::size_t size = 0;
};

std::array<Range, 8> ranges;
std::once_flag installed;

void OnBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Range& range : ranges) {
        if (range.state.load() != kWatched) {
            continue;
        }
        const auto begin = reinterpret_cast<std::uintptr_t>(range.begin);
        // Subtracting avoids overflow in begin + size: with begin 0x1000 and size 0x1000, 0x1fff
        // matches and 0x2000 does not.
        if (address < begin || address - begin >= range.size) {
            continue;
        }
        // MAP_FIXED keeps the addresses, so the owner's pointer and its later munmap stay valid.
        void* const zeros = ::mmap(range.begin, range.size, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            range.faulted.store(true);
            return;  // the store is made again, in the zero pages
        }
        break;
    }
    ::signal(SIGBUS, SIG_DFL);  // the faulting instruction raises it again, to its default end
}

void Install() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

MappingGuard MappingGuard::Watch(void* begin, std::size_t size) {
    std::call_once(installed, Install);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        int expected = kFree;
        if (ranges[i].state.compare_exchange_strong(expected, kFilling)) {
            ranges[i].begin = begin;
            ranges[i].size = size;
            ranges[i].faulted.store(false);
            // Stored last, so the handler sees kWatched only once begin, size and the cleared flag
            // are in place.
            ranges[i].state.store(kWatched);
            return MappingGuard(static_cast<int>(i));
        }
    }
    throw std::length_error("too many mappings to watch");
}

MappingGuard::~MappingGuard() {
    Release();
}

MappingGuard::MappingGuard(MappingGuard&& other) noexcept
    : m_slot(std::exchange(other.m_slot, -1)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
    if (this != &other) {
        Release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

bool MappingGuard::Faulted() const noexcept {
    return m_slot >= 0 && ranges[static_cast<std::size_t>(m_slot)].faulted.load();
}

// Call this before unmapping: a range still watched could get zero pages over addresses reused
// since. Faulted returns false afterwards.
void MappingGuard::Release() noexcept {
    if (m_slot >= 0) {
        ranges[static_cast<std::size_t>(m_slot)].state.store(kFree);
        m_slot = -1;
    }
}

}  // namespace vesk
