/*
 * Finds the main dialog's Qt widgets by control id, runs its modal loop with test code inside, and
 * waits for or answers message boxes. Timers do this work, because DoModal() blocks its caller: a
 * callback queued beforehand runs inside the loop. WorkDir supplies the directory that runs read
 * and write.
 */
#include "tests/ui/dialog_driver.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/gui/application.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/window_impl.h"
#include "ui/command_line.h"

namespace vesk::test {

QWidget* WidgetOf(const gui::Window& window) {
    return window.GetImpl().widget;
}

QLineEdit* FieldOf(const CMainDlg& dialog, int id) {
    gui::Window* control = dialog.GetDlgItem(id);
    // Null both when the id has no control and when its widget is of another kind, so callers need
    // one check.
    return control != nullptr ? qobject_cast<QLineEdit*>(WidgetOf(*control)) : nullptr;
}

QPushButton* ButtonOf(const CMainDlg& dialog, int id) {
    gui::Window* control = dialog.GetDlgItem(id);
    return control != nullptr ? qobject_cast<QPushButton*>(WidgetOf(*control)) : nullptr;
}

RunSettings SettingsOf(std::vector<std::string> arguments) {
    std::vector<const char*> argv{"vesk"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data()).settings;
}

// m_dir is declared first, so it exists before m_chdir enters it and is destroyed after m_chdir.
WorkDir::WorkDir(bool withLogs) : m_chdir(m_dir.Path()) {
    if (withLogs) {
        std::filesystem::create_directory(m_dir.File("logs"));
    }
}

std::string WorkDir::Write(const std::string& name, const std::string& content) const {
    return m_dir.Write(name, content);
}

std::string WorkDir::Read(const std::string& name) const {
    return ReadFile(m_dir.File(name));
}

bool WorkDir::Exists(const std::string& name) const {
    return std::filesystem::exists(m_dir.File(name));
}

std::size_t WorkDir::RunLogCount() const {
    const std::filesystem::path logs = m_dir.File("logs");
    if (!std::filesystem::exists(logs)) {
        return 0;
    }
    // The run logs, not the hidden record of the logs being written.
    return static_cast<std::size_t>(std::count_if(
        std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator(),
        [](const std::filesystem::directory_entry& entry) {
            return entry.path().extension() == ".log";
        }));
}

std::string WorkDir::RunLogText() const {
    std::string text;
    const std::filesystem::path logs = m_dir.File("logs");
    if (std::filesystem::exists(logs)) {
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            text += ReadFile(entry.path().string());
        }
    }
    return text;
}

bool WaitForControls(const CMainDlg& dialog) {
    return QTest::qWaitFor(
        [&dialog] {
            // Looked up anew at each poll, as null here just means not yet.
            const QLineEdit* source = FieldOf(dialog, 1001);
            return source != nullptr && source->isVisible();
        },
        5000);
}

int RunModal(CMainDlg& dialog, std::function<void()> whileOpen) {
    bool timedOut = false;
    if (whileOpen) {
        // Queued now, it fires once DoModal() turns the event loop. The references it captures
        // stay valid, as this function is still waiting in DoModal() then.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(WaitForControls(dialog));
            whileOpen();
        });
    }
    QTimer guard;
    guard.setSingleShot(true);
    // Ends a dialog that nothing else ended, so that a failing test does not hang. Waiting for the
    // controls uses up at most 5 s of these 10 s.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        dialog.EndDialog(-2);
    });
    guard.start(10000);
    const int result = dialog.DoModal();
    EXPECT_FALSE(timedOut) << "the dialog did not end";
    return result;
}

QMessageBox* FindMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

QMessageBox* WaitForMessageBox(int timeoutMs) {
    static_cast<void>(QTest::qWaitFor([] { return FindMessageBox() != nullptr; }, timeoutMs));
    // Looked up again, so a timeout gives null.
    return FindMessageBox();
}

void DismissLater(QMessageBox* box) {
    // With the box as context, the click is dropped if the box dies first. The box must have an OK
    // button, as button() gives null for one it lacks.
    QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
}

MessageBoxWatcher::MessageBoxWatcher(std::function<void(QMessageBox*)> onBox)
    : m_timer(std::make_unique<QTimer>()) {
    QObject::connect(m_timer.get(), &QTimer::timeout, [this, onBox = std::move(onBox)] {
        QMessageBox* box = FindMessageBox();
        if (box != nullptr && box != m_current) {
            // Noted before the call, since onBox may turn the event loop itself, and the next tick
            // would then report the same box again.
            m_current = box;
            ++m_seen;
            onBox(box);
        } else if (box == nullptr) {
            m_current = nullptr;
        }
    });
    m_timer->start(5);
}

// Destroying the timer ends the polling, so no tick reaches a dead watcher.
MessageBoxWatcher::~MessageBoxWatcher() = default;

void ObservedDialog::OnPaint() {
    ++paints;
    CMainDlg::OnPaint();
}

void ObservedDialog::OnRun() {
    // Notes what the first run finds before handing on, as the run itself may paint.
    if (runs++ == 0) {
        paintsBeforeFirstRun = paints;
        const QLineEdit* source = FieldOf(*this, 1001);
        controlsShownAtFirstRun = source != nullptr && source->isVisible();
    }
    CMainDlg::OnRun();
}

}  // namespace vesk::test
