#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

/// The locks of the threads that read a structure while its owner's thread makes it grow. Each
/// reader holds its own lock while it reads; the owner holds them all while memory that readers
/// look at moves or is given back. A reader's lock is then never wanted by another thread but
/// rarely, and costs it little.
class ReaderLocks {
  public:
    /// Makes a lock for each of `readers` readers; only while none reads.
    void SetReaders(unsigned readers) {
        m_locks.clear();
        for (unsigned reader = 0; reader < readers; ++reader) {
            m_locks.push_back(std::make_unique<Lock>());
        }
    }

    /// The lock that reader `reader` holds while it reads.
    std::mutex& Of(unsigned reader) const { return m_locks[reader]->mutex; }

    /// Holds every reader's lock while it lives.
    class LayoutChange {
      public:
        explicit LayoutChange(const ReaderLocks& locks) : m_locks(locks) {
            for (const auto& lock : m_locks.m_locks) {
                lock->mutex.lock();
            }
        }
        ~LayoutChange() {
            for (const auto& lock : m_locks.m_locks) {
                lock->mutex.unlock();
            }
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
};

}  // namespace vesk
