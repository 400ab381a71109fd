/*
 * Appends the unwritten part of a memory block to a file, normally on a thread that the first Hand
 * starts. Hand raises m_wanted, Run writes from m_flushed up to it, and m_changed wakes both the
 * writer and those waiting for it. The first failure is stored, stops further writing and is
 * thrown by Finish. Call Finish before destruction if the bytes matter: once the destructor has
 * set m_stopping, Run takes up no more work.
 */
#include "engine/background_writer.h"

namespace vesk {

BackgroundWriter::~BackgroundWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.Join();
}

void BackgroundWriter::Hand(AtomicFile& file, const char* base, std::size_t end) {
    {
        const std::lock_guard lock(m_mutex);
        m_file = &file;
        // Offsets count from the newest base, so a block that has moved must hold the unwritten
        // bytes at the same offsets as before.
        m_base = base;
        m_wanted = end;
    }
    m_handed = end;
    if (!m_thread.Joinable() && !m_writesHere) {
        try {
            m_thread = Thread([this] { Run(); });
        } catch (const ThreadStartError&) {
            m_writesHere = true;
        }
    }
    if (m_writesHere) {
        WriteHere();
        return;
    }
    m_changed.notify_all();
}

// What the thread would have done, on the caller's thread; a failure is kept all the same.
void BackgroundWriter::WriteHere() {
    if (m_error != nullptr || m_flushed == m_wanted) {
        return;
    }
    try {
        m_file->WriteUnbuffered(m_base + m_flushed, m_wanted - m_flushed);
        m_flushed = m_wanted;
    } catch (const FileError&) {
        m_error = std::current_exception();
    }
}

std::size_t BackgroundWriter::Flushed() {
    const std::lock_guard lock(m_mutex);
    return m_flushed;
}

bool BackgroundWriter::Failed() {
    const std::lock_guard lock(m_mutex);
    return m_error != nullptr;
}

void BackgroundWriter::WaitIdle() {
    std::unique_lock lock(m_mutex);
    // A failure ends the wait as well, since m_flushed would then stay below m_wanted for good.
    m_changed.wait(lock, [&] { return m_flushed == m_wanted || m_error != nullptr; });
}

void BackgroundWriter::Finish() {
    WaitIdle();
    const std::lock_guard lock(m_mutex);
    if (m_error) {
        std::rethrow_exception(m_error);
    }
}

void BackgroundWriter::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || (m_wanted > m_flushed && !m_error); });
        if (m_stopping) {
            return;
        }
        const char* from = m_base + m_flushed;
        const std::size_t count = m_wanted - m_flushed;
        AtomicFile& file = *m_file;
        lock.unlock();
        std::exception_ptr error;
        try {
            file.WriteUnbuffered(from, count);
        } catch (const FileError&) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            m_error = error;
        } else {
            // Adds the count instead of copying m_wanted, which Hand may have raised during the
            // write: with 100 written and 300 wanted, a rise to 500 meanwhile must leave 300 here,
            // and the next round writes the other 200.
            m_flushed += count;
        }
        m_changed.notify_all();
    }
}

}  // namespace vesk
