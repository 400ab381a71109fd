/*
 * Passes a warning to the handler held for the whole process, or writes it to standard error while
 * that handler is empty.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace vesk {
namespace {

// Built at the first call, so it exists whenever a caller needs it.
OwnerlessWarningHandler& Handler() {
    static OwnerlessWarningHandler handler;
    return handler;
}

}  // namespace

void SetOwnerlessWarningHandler(OwnerlessWarningHandler handler) {
    Handler() = std::move(handler);
}

void ShowOwnerlessWarning(const std::string& title, const std::string& text) {
    if (Handler()) {
        Handler()(title, text);
        return;
    }
    std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vesk
