#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/thread.h"

namespace vesk {

/// Writes a growing block of bytes to a file on a thread of its own, so that the thread that
/// makes the bytes need not wait for the copies into the system. Bytes handed over must stay
/// where they are until Flushed() has passed them, or until WaitIdle() returned. When the
/// system cannot start the thread, the bytes are written at once on the thread that hands them.
class BackgroundWriter {
  public:
    BackgroundWriter() = default;
    ~BackgroundWriter();  // waits for the thread; a failure not yet asked for is dropped
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    /// Asks for bytes [Handed(), end) of the block that starts at `base` to be appended to
    /// `file`; the same file every time.
    void Hand(AtomicFile& file, const char* base, std::size_t end);

    /// Bytes handed over so far, and bytes in the file so far.
    std::size_t Handed() const noexcept { return m_handed; }
    std::size_t Flushed();

    /// True once a write has failed; nothing is written after it.
    bool Failed();

    /// Waits until everything handed over is written (or a write failed).
    void WaitIdle();

    /// Waits until everything handed over is written and throws the failure, if there was one.
    void Finish();

  private:
    void Run();
    void WriteHere();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    AtomicFile* m_file = nullptr;
    const char* m_base = nullptr;
    std::size_t m_handed = 0;   // set by the handing thread only
    std::size_t m_wanted = 0;   // what the writer should reach
    std::size_t m_flushed = 0;  // what the writer has reached
    std::exception_ptr m_error;
    bool m_stopping = false;
    bool m_writesHere = false;  // the thread could not be started
    Thread m_thread;
};

}  // namespace vesk
