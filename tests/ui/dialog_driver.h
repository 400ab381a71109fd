#pragma once

// Driving the main dialog from tests: its widgets, its modal loop, its message boxes, and the
// program's arguments and working directory.

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/main_dialog.h"

/// Lets test failures show texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vesk::test {

QWidget* WidgetOf(const gui::Window& window);
QLineEdit* FieldOf(const CMainDlg& dialog, int id);
QPushButton* ButtonOf(const CMainDlg& dialog, int id);

/// A temporary working directory with logs/ (unless told otherwise), current until
/// destruction.
class WorkDir {
  public:
    explicit WorkDir(bool withLogs = true);

    std::string Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    /// The content of the one run log in logs/; empty when there is none.
    std::string RunLogText() const;
    std::size_t RunLogCount() const;

  private:
    TempDir m_dir;
    ScopedChdir m_chdir;
};

/// Waits until the dialog has painted and shown its controls; false on a timeout.
bool WaitForControls(const CMainDlg& dialog);

/// Runs the dialog modally; `whileOpen` runs inside its loop once the controls show. A dialog
/// still open 10 s later is closed, and the test fails.
int RunModal(CMainDlg& dialog, std::function<void()> whileOpen = {});

/// The message box that shows now, or null.
QMessageBox* FindMessageBox();

/// The message box that shows within `timeoutMs`, or null.
QMessageBox* WaitForMessageBox(int timeoutMs = 5000);

/// Presses the OK button of `box` once the current event is done.
void DismissLater(QMessageBox* box);

/// Calls `onBox` for each message box that shows while it lives, inside the box's own loop;
/// `onBox` decides whether to dismiss it.
class MessageBoxWatcher {
  public:
    explicit MessageBoxWatcher(std::function<void(QMessageBox*)> onBox);
    ~MessageBoxWatcher();
    int Seen() const noexcept { return m_seen; }

  private:
    std::unique_ptr<QTimer> m_timer;
    QMessageBox* m_current = nullptr;
    int m_seen = 0;
};

/// The dialog as the command line `arguments` (after the program's name) start it.
RunSettings SettingsOf(std::vector<std::string> arguments);

/// Counts the paints of the dialog and notes what a run finds when it starts.
class ObservedDialog : public CMainDlg {
  public:
    using CMainDlg::CMainDlg;
    void OnPaint() override;
    void OnRun() override;

    int paints = 0;
    int runs = 0;
    int paintsBeforeFirstRun = -1;
    bool controlsShownAtFirstRun = false;
};

}  // namespace vesk::test
