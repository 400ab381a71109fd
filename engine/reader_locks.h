#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

/// The locks of the threads that read a structure while its owner's thread makes it grow. Each
/// reader holds its own lock while it reads (a Hold); the owner holds them all while memory
/// that readers look at moves or is given back. A reader's lock is then never wanted by another
/// thread but rarely, and costs it little.
class ReaderLocks {
  public:
    /// Makes a lock for each of `readers` readers; only while none reads.
    void SetReaders(unsigned readers) {
        m_locks.clear();
        for (unsigned reader = 0; reader < readers; ++reader) {
            m_locks.push_back(std::make_unique<Lock>());
        }
    }

    /// Reader `reader`'s lock, held over many reads: one lock for each read would cost more
    /// than most reads. The reader calls Yield between reads, so that the owner is not kept
    /// waiting.
    class Hold {
      public:
        Hold(const ReaderLocks& locks, unsigned reader)
            : m_locks(locks), m_lock(locks.m_locks[reader]->mutex), m_reader(reader) {}

        unsigned Reader() const noexcept { return m_reader; }

        /// Lets a layout change that waits go first. A plain unlock and lock would not: the
        /// reader would most often take its lock again before the owner woke.
        void Yield() {
            if (m_locks.m_changesWaiting.load(std::memory_order_relaxed) == 0) {
                return;
            }
            m_lock.unlock();
            while (m_locks.m_changesWaiting.load(std::memory_order_acquire) != 0) {
                std::this_thread::yield();
            }
            m_lock.lock();
        }

      private:
        const ReaderLocks& m_locks;
        std::unique_lock<std::mutex> m_lock;
        unsigned m_reader;
    };

    /// Holds every reader's lock while it lives.
    class LayoutChange {
      public:
        explicit LayoutChange(const ReaderLocks& locks) : m_locks(locks) {
            m_locks.m_changesWaiting.fetch_add(1, std::memory_order_relaxed);
            for (const auto& lock : m_locks.m_locks) {
                lock->mutex.lock();
            }
        }
        ~LayoutChange() {
            for (const auto& lock : m_locks.m_locks) {
                lock->mutex.unlock();
            }
            m_locks.m_changesWaiting.fetch_sub(1, std::memory_order_release);
        }
        LayoutChange(const LayoutChange&) = delete;
        LayoutChange& operator=(const LayoutChange&) = delete;

      private:
        const ReaderLocks& m_locks;
    };

  private:
    struct alignas(64) Lock {
        std::mutex mutex;
    };
    std::vector<std::unique_ptr<Lock>> m_locks;
    mutable std::atomic<unsigned> m_changesWaiting{0};  // layout changes under way or waiting
};

}  // namespace vesk
