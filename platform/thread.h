#pragma once

#include <pthread.h>

#include <functional>
#include <system_error>

namespace vesk {

/// The system could not start a thread; what() reads "cannot start a thread: <reason>".
class ThreadStartError : public std::system_error {
  public:
    explicit ThreadStartError(int errnoValue);
};

/// A thread for the program's own work, which keeps its data on the heap and calls nothing
/// deep: its stack is small, so that a thread for every core takes little address space (a
/// stack of the system's default size takes 8 MiB of it, which `ulimit -v` counts).
/// Destroying or replacing a thread waits for it to end.
class Thread {
  public:
    Thread() noexcept = default;
    /// Starts `body` on a new thread. Throws ThreadStartError when the system cannot start
    /// one (too many threads for RLIMIT_NPROC, no address space left for its stack).
    explicit Thread(std::function<void()> body);
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Joinable() const noexcept { return m_started; }

    /// Waits for the thread to end; a thread not started is left alone.
    void Join() noexcept;

  private:
    pthread_t m_handle{};
    bool m_started = false;
};

}  // namespace vesk
