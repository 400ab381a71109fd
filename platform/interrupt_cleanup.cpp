#include "platform/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/appended_file_cut.h"

namespace vesk {
namespace {

// Every signal whose default action ends the process and that a handler may catch; SIGBUS,
// SIGSEGV and the like are faults of the program itself and keep their default.
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,
                            SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr std::size_t kPathCapacity = 4096;

enum SlotState : int { kFree, kFilling, kArmed };

// A fixed table, so that the handler never touches memory that may be freed under it.
struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathCapacity];  // a file to remove, or empty
    int fd = -1;               // a file to cut, or -1
    const std::atomic<std::uint64_t>* length = nullptr;
    const std::atomic<std::uint64_t>* writerEnd = nullptr;
    std::uint64_t* cutMark = nullptr;
};

std::array<Slot, 16> slots;
std::atomic_flag handling = ATOMIC_FLAG_INIT;
std::atomic<int> lineToErase{-1};
std::once_flag installed;

// The system sends SIGXFSZ itself, as if the process had sent it to itself (which it never does),
// when a call would pass the process's file size limit; the call then fails with EFBIG, which the
// run reports as any other failure.
bool FromTheFileSizeLimit(int signal, const siginfo_t* info) {
    return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == ::getpid();
}

void OnInterrupt(int signal, siginfo_t* info, void*) {
    if (FromTheFileSizeLimit(signal, info)) {
        return;
    }
    // A second signal, on another thread, waits for the first handler to end the process.
    if (handling.test_and_set()) {
        for (;;) {
            ::pause();
        }
    }
    for (Slot& slot : slots) {
        if (slot.state.load() != kArmed) {
            continue;
        }
        if (slot.path[0] != '\0') {
            ::unlink(slot.path);
        }
        if (slot.fd >= 0 &&
            CutAppendedFile(slot.fd, slot.length->load(), slot.writerEnd->load()) == 0 &&
            slot.cutMark != nullptr) {
            std::atomic_ref<std::uint64_t>(*slot.cutMark).store(0);
        }
    }
    static const char erase[] = "\r\033[K";
    if (const int fd = lineToErase.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, erase, sizeof erase - 1);
    }
    static const char message[] = "vesk: interrupted\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(128 + signal);
}

void Install() {
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_sigaction = OnInterrupt;
        action.sa_flags = SA_SIGINFO;
        ::sigemptyset(&action.sa_mask);
        for (const int blocked : kSignals) {
            ::sigaddset(&action.sa_mask, blocked);
        }
        ::sigaction(signal, &action, nullptr);
    }
}

Slot& ClaimSlot(int& index) {
    InterruptCleanup::InstallHandlers();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            index = static_cast<int>(i);
            return slots[i];
        }
    }
    throw std::length_error("too many files to clean up on interruption");
}

}  // namespace

void InterruptCleanup::SetLineToErase(int fd) noexcept {
    lineToErase.store(fd);
}

void InterruptCleanup::InstallHandlers() {
    std::call_once(installed, Install);
}

InterruptCleanup InterruptCleanup::RemoveFile(const std::string& path) {
    if (path.empty() || path.size() >= kPathCapacity) {
        throw std::length_error("path too long to clean up on interruption: " + path);
    }
    int index = -1;
    Slot& slot = ClaimSlot(index);
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.fd = -1;
    slot.length = nullptr;
    slot.writerEnd = nullptr;
    slot.cutMark = nullptr;
    slot.state.store(kArmed);
    return InterruptCleanup(index);
}

InterruptCleanup InterruptCleanup::CutFile(int fd, const std::atomic<std::uint64_t>* length,
                                           const std::atomic<std::uint64_t>* writerEnd,
                                           std::uint64_t* cutMark) {
    int index = -1;
    Slot& slot = ClaimSlot(index);
    slot.path[0] = '\0';
    slot.fd = fd;
    slot.length = length;
    slot.writerEnd = writerEnd;
    slot.cutMark = cutMark;
    slot.state.store(kArmed);
    return InterruptCleanup(index);
}

InterruptCleanup::~InterruptCleanup() {
    Release();
}

InterruptCleanup::InterruptCleanup(InterruptCleanup&& other) noexcept
    : m_slot(std::exchange(other.m_slot, -1)) {}

InterruptCleanup& InterruptCleanup::operator=(InterruptCleanup&& other) noexcept {
    if (this != &other) {
        Release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

void InterruptCleanup::Release() noexcept {
    if (m_slot >= 0) {
        slots[static_cast<std::size_t>(m_slot)].state.store(kFree);
        m_slot = -1;
    }
}

}  // namespace vesk
