#include "platform/thread.h"

#include <memory>
#include <utility>

namespace vesk {
namespace {

// Room for the deepest call chain of the work (a line's comparison form, a buffered write),
// many times over; a sanitizer's frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackSize = std::size_t{4} << 20;
#else
constexpr std::size_t kStackSize = std::size_t{256} << 10;
#endif

void* RunBody(void* body) noexcept {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

}  // namespace

ThreadStartError::ThreadStartError(int errnoValue)
    : std::system_error(std::error_code(errnoValue, std::generic_category()),
                        "cannot start a thread") {}

Thread::Thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, kStackSize);
        if (error == 0) {
            error = ::pthread_create(&m_handle, &attributes, RunBody, owned.get());
        }
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        throw ThreadStartError(error);
    }
    static_cast<void>(owned.release());  // the thread owns its body now
    m_started = true;
}

Thread::~Thread() {
    Join();
}

Thread::Thread(Thread&& other) noexcept
    : m_handle(other.m_handle), m_started(std::exchange(other.m_started, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Join();
        m_handle = other.m_handle;
        m_started = std::exchange(other.m_started, false);
    }
    return *this;
}

void Thread::Join() noexcept {
    if (m_started) {
        ::pthread_join(m_handle, nullptr);
        m_started = false;
    }
}

}  // namespace vesk
