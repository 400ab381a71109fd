#include "engine/pieces_in_order.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace vesk {
namespace {

class PieceQueue {
  public:
    PieceQueue(std::size_t pieces, std::size_t ahead, const std::function<void(std::size_t)>& work)
        : m_pieces(pieces), m_ahead(ahead), m_work(work), m_done(pieces, false) {}

    // Stops the helpers, which the threads' destruction then waits for.
    ~PieceQueue() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_opened.notify_all();
    }

    PieceQueue(const PieceQueue&) = delete;
    PieceQueue& operator=(const PieceQueue&) = delete;

    void StartHelpers(unsigned helpers) {
        for (unsigned helper = 0; helper < helpers; ++helper) {
            try {
                m_helpers.emplace_back([this] { Help(); });
            } catch (const ThreadStartError&) {
                return;  // the caller's thread does their share
            }
        }
    }

    // Works on other pieces while `piece` is not done, then finishes it.
    void Finish(std::size_t piece, const std::function<void(std::size_t)>& finish) {
        std::unique_lock lock(m_mutex);
        while (!m_done[piece]) {
            if (piece >= m_failedPiece) {
                std::rethrow_exception(m_error);
            }
            if (CanTake()) {
                WorkOn(m_next++, lock);
            } else {
                m_awaited = piece;
                m_doneAwaited.wait(lock);
                m_awaited = kNone;
            }
        }
        lock.unlock();
        finish(piece);
        lock.lock();
        ++m_finished;
        // One more piece may be taken: one waiting helper is enough to take it.
        if (m_idleHelpers > 0) {
            m_opened.notify_one();
        }
    }

  private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    bool CanTake() const noexcept {
        return !m_stopped && m_next < m_pieces && m_next < m_finished + m_ahead;
    }

    // Under the lock, which it gives up while it works. Pieces are small and many, so only the
    // caller's thread is woken, and only for the piece it waits for. A failure stops the taking
    // of pieces; those before the failed one are still finished, as in a loop that failed there.
    void WorkOn(std::size_t piece, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        std::exception_ptr error;
        try {
            m_work(piece);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            if (piece < m_failedPiece) {
                m_failedPiece = piece;
                m_error = error;
            }
            m_stopped = true;
            m_opened.notify_all();
            m_doneAwaited.notify_one();
            return;
        }
        m_done[piece] = true;
        if (m_awaited == piece) {
            m_doneAwaited.notify_one();
        }
    }

    void Help() {
        std::unique_lock lock(m_mutex);
        while (!m_stopped && m_next < m_pieces) {
            if (!CanTake()) {
                ++m_idleHelpers;
                m_opened.wait(lock);
                --m_idleHelpers;
                continue;
            }
            WorkOn(m_next++, lock);
        }
    }

    const std::size_t m_pieces;
    const std::size_t m_ahead;
    const std::function<void(std::size_t)>& m_work;
    std::mutex m_mutex;
    std::condition_variable m_doneAwaited;  // the caller's thread, for piece m_awaited
    std::condition_variable m_opened;       // the helpers, for a piece they may take
    std::size_t m_awaited = kNone;
    unsigned m_idleHelpers = 0;
    std::size_t m_next = 0;      // the next piece to work on
    std::size_t m_finished = 0;  // pieces finished, in order
    std::vector<bool> m_done;
    bool m_stopped = false;
    std::size_t m_failedPiece = kNone;  // the first piece whose work failed
    std::exception_ptr m_error;         // its failure
    std::vector<Thread> m_helpers;      // last: they stop before the rest goes
};

}  // namespace

void ForEachPieceInOrder(std::size_t pieces, unsigned helpers, std::size_t ahead,
                         const std::function<void(std::size_t)>& work,
                         const std::function<void(std::size_t)>& finish) {
    PieceQueue queue(pieces, ahead, work);
    queue.StartHelpers(helpers);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        queue.Finish(piece, finish);
    }
}

}  // namespace vesk
