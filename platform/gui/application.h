#pragma once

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
/// InitInstance; returns the exit status. When the environment names no
/// display that can be reached, and the user chose no platform, the windows go to Qt's
/// offscreen platform and HasDisplay() is false.
int FrameworkMain(const char* programPath);

/// False when the program runs without a display (see FrameworkMain).
bool HasDisplay();

/// Prepares the look of the standard controls: their style and the dialog font's stand-ins.
void InitCommonControls();

}  // namespace vesk::gui
