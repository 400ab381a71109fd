#pragma once

#include <string>

namespace vesk::gui {

/// The application: the program has exactly one, a global object, which the framework's entry
/// point finds and runs.
class WinApp {
  public:
    WinApp();
    virtual ~WinApp();
    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;

    /// Starts the program's work; true would go on to a message loop, false ends the program.
    virtual bool InitInstance();

    /// The status the process exits with; 0 unless set.
    void SetExitCode(int code) noexcept { m_exitCode = code; }
    int GetExitCode() const noexcept { return m_exitCode; }

  private:
    int m_exitCode = 0;
};

/// The program's application object, or null.
WinApp* GetApp();

/// The framework's entry point: starts the window system and runs the application's
/// InitInstance; returns the exit status. Before Qt starts it checks which of the platforms
/// to try can start: the one the user chose (QT_QPA_PLATFORM), else those of the displays
/// that the environment names. When none can, the windows go to Qt's offscreen platform and
/// HasDisplay() is false; Qt itself is never left to end the process for want of a platform.
int FrameworkMain(const char* programPath);

/// False when the program runs without a display (see FrameworkMain).
bool HasDisplay();

/// Why there is no display, when HasDisplay() is false: for each platform that was to be
/// tried, its name and why it cannot start ("xcb: DISPLAY is not set"); empty when the
/// environment names none.
const std::string& WhyNoDisplay();

/// Prepares the look of the standard controls: their style and the dialog font's stand-ins.
void InitCommonControls();

}  // namespace vesk::gui
