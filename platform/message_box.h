#pragma once

#include <functional>
#include <string>

namespace vesk {

/// Shows a warning that belongs to no window (title, text) and returns once it is dismissed.
using OwnerlessWarningHandler =
    std::function<void(const std::string& title, const std::string& text)>;

/// Sets how ownerless warnings are shown; an empty handler restores the default, which
/// writes "<title>: <text>" to standard error and goes on at once.
void SetOwnerlessWarningHandler(OwnerlessWarningHandler handler);

void ShowOwnerlessWarning(const std::string& title, const std::string& text);

}  // namespace vesk
