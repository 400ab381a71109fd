#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vesk {

/// What must be undone when a signal ends the program in the middle of a run (any signal whose
/// default ends the process: HUP, INT, QUIT, TERM, USR1, USR2, PIPE, ALRM, XCPU, XFSZ, VTALRM,
/// PROF): temporary files are removed and files written through a mapping are cut to what they
/// hold. The handler then writes "vesk: interrupted" to standard error and exits with 128 + the
/// signal's number. It does only async-signal-safe work on what was prepared when the cleanup
/// was registered, so it can interrupt any thread at any point. SIGXFSZ that the system sends
/// for the file size limit is not an interruption: the write that passed it fails with EFBIG.
///
/// A signal that the program was started with ignored (nohup) stays ignored.
class InterruptCleanup {
  public:
    /// Installs the handlers, once; the program calls it first, so that a signal at any moment
    /// ends it the same way. The first registration installs them too.
    static void InstallHandlers();

    /// A line drawn on the terminal `fd` (a progress line), which the handler erases before
    /// its message; -1 when none is drawn.
    static void SetLineToErase(int fd) noexcept;

    /// Removes `path` on interruption until the returned registration is dropped.
    /// Throws std::length_error when all slots are taken.
    static InterruptCleanup RemoveFile(const std::string& path);

    /// Cuts `fd`, a file appended to through room allocated ahead, to its content on
    /// interruption until dropped (CutAppendedFile with `*length` and `*writerEnd`), and once
    /// it is cut zeroes `*cutMark`, where not null: the writer's record that the file is not
    /// whole. All three must outlive the registration.
    static InterruptCleanup CutFile(int fd, const std::atomic<std::uint64_t>* length,
                                    const std::atomic<std::uint64_t>* writerEnd,
                                    std::uint64_t* cutMark = nullptr);

    InterruptCleanup() = default;
    ~InterruptCleanup();  // drops the registration
    InterruptCleanup(InterruptCleanup&& other) noexcept;
    InterruptCleanup& operator=(InterruptCleanup&& other) noexcept;
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    /// Drops the registration now; the cleanup no longer happens.
    void Release() noexcept;

  private:
    explicit InterruptCleanup(int slot) : m_slot(slot) {}

    int m_slot = -1;
};

}  // namespace vesk
