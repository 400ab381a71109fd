#pragma once

// The settings in the form in which they cross to the window module, and back.

#include <vector>

#include "engine/run_settings.h"
#include "ui/gui_entry.h"

namespace vesk {

/// The C form of a run's settings. It views their texts: the settings must outlive it and
/// stay unchanged.
class GuiSettings {
  public:
    explicit GuiSettings(const RunSettings& settings);
    GuiSettings(const GuiSettings&) = delete;
    GuiSettings& operator=(const GuiSettings&) = delete;

    const VeskGuiSettings& Get() const noexcept { return m_settings; }

  private:
    std::vector<const char*> m_removeLists;
    VeskGuiSettings m_settings{};
};

/// The settings that `settings` carries; a text that is null is empty, a policy that is no
/// DuplicatePolicy is ReplaceFirst.
RunSettings ToRunSettings(const VeskGuiSettings& settings);

}  // namespace vesk
