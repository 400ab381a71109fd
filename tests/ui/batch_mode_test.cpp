/*
 * Drives the main dialog through batch runs, started by its settings, and interactive runs,
 * started by the run button. RunModal runs a dialog to its end and returns its result: IDOK after
 * a finished batch run, IDCANCEL when the test closes the window. Message boxes hold up the run
 * that shows them, so each test that expects one sets up a MessageBoxWatcher beforehand, which
 * inspects and dismisses the box from a callback. Results are then read from the output file, the
 * run log, standard error and the counters of ObservedDialog.
 */
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "engine/banner.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/message_box.h"
#include "res/resource.h"
#include "tests/ui/dialog_driver.h"

namespace vesk::test {
namespace {

// Output files begin with these two lines, so the expected contents are built on them.
const std::string kBanners = std::string(kBannerLine1) + "\n" + std::string(kBannerLine2) + "\n";

TEST(BatchMode, RunsAfterTheFirstPaintBeforeTheControlsAndEndsTheDialog) {
    WorkDir work;
    work.Write("in.acl", "b\na\nb\n");
    ObservedDialog dialog(SettingsOf({"S:in.acl", "D:out.acl", "F:none.ini"}));
    EXPECT_EQ(RunModal(dialog), gui::IDOK);

    // The second "b" is dropped as a duplicate, and the remaining lines keep their order.
    EXPECT_EQ(work.Read("out.acl"), kBanners + "b\na\n");
    EXPECT_TRUE(dialog.BatchRunFinished());
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_GE(dialog.paintsBeforeFirstRun, 1) << "the window painted its picture first";
    EXPECT_FALSE(dialog.controlsShownAtFirstRun) << "the bare skin shows while the run works";
    EXPECT_NE(work.RunLogText().find("Read filter`s file: ERROR"), std::string::npos)
        << "no filter warning box in batch mode: the dialog would not have ended";
}

TEST(BatchMode, TheRunTakesThePolicyOfTheStartSettings) {
    WorkDir work;
    work.Write("in.acl", "x\n x\n");  // duplicates once trimmed
    ObservedDialog dialog(SettingsOf({"S:in.acl", "D:out.acl", "F:none.ini", "RL"}));
    EXPECT_EQ(RunModal(dialog), gui::IDOK);
    // Lines are compared trimmed but written as they were read, so the leading blank shows which
    // of the two survived.
    EXPECT_EQ(work.Read("out.acl"), kBanners + " x\n") << "the later line took the first's place";
    EXPECT_NE(work.RunLogText().find("Option ReplaceLast : ENABLED"), std::string::npos);
}

TEST(BatchMode, TheFilterWarningShowsInInteractiveRunsOnly) {
    WorkDir work;
    work.Write("banned.acl", "a\n");
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));
    dialog.GetDlgItem(kFilterField)->SetWindowText("missing.ini");

    // The box exists only until it is dismissed, so its properties are copied out for the checks
    // after the click.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    MessageBoxWatcher watcher([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        EXPECT_EQ(box->parentWidget(), WidgetOf(dialog)) << "owned by the dialog";
        EXPECT_NE(box->windowModality(), Qt::NonModal) << "it disables the dialog";
        // The log is read twice: the error entry must be absent while the box is up and present
        // once the click has returned.
        EXPECT_EQ(work.RunLogText().find("Read filter`s file: ERROR"), std::string::npos)
            << "the box comes before the entry";
        DismissLater(box);
    });
    ButtonOf(dialog, kRunButton)->click();

    EXPECT_EQ(watcher.Seen(), 1);
    EXPECT_EQ(title, "Aghtung! Alarma!");
    EXPECT_EQ(text, "Can not read filter`s file.\nProccess will be running without filters.");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_NE(work.RunLogText().find("Read filter`s file: ERROR"), std::string::npos);
    EXPECT_NE(work.RunLogText().find("Finish parsing proccess: OK"), std::string::npos);
}

TEST(BatchMode, ARunRequestedWhileARunWaitsIsRefused) {
    WorkDir work;
    work.Write("in.acl", std::string(3000, 'x') + "\nnext\n");
    work.Write("vesk.ini", ";\n");
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));
    dialog.GetDlgItem(kSourceField)->SetWindowText("in.acl");

    // The callback runs while the first run is still waiting for its box, which is the moment at
    // which a second click has to be refused.
    MessageBoxWatcher watcher([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Warning !");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_TRUE(WidgetOf(dialog)->isEnabled()) << "an ownerless box disables nothing";
        ButtonOf(dialog, kRunButton)->click();  // refused: nothing happens
        DismissLater(box);
    });
    ButtonOf(dialog, kRunButton)->click();

    EXPECT_EQ(watcher.Seen(), 1) << "no second run, no second warning";
    const std::string log = work.RunLogText();
    // The first and last positions agree only if the entry does not occur twice; the next check
    // shows that a run did take place.
    EXPECT_EQ(log.find("settings:"), log.rfind("settings:")) << "one run: " << log;
    EXPECT_NE(log.find("Finish parsing proccess: OK"), std::string::npos);
}

TEST(BatchMode, ASourceThatCannotBeOpenedIsReportedInABoxAndTheDialogStays) {
    WorkDir work;
    // The destination exists beforehand, so the test can tell that a source which fails to open
    // leaves it untouched.
    work.Write("out.acl", "precious\n");
    ObservedDialog dialog(SettingsOf({"S:typo.acl", "D:out.acl"}));
    QString boxText;
    MessageBoxWatcher watcher([&](QMessageBox* box) {
        boxText = box->text();
        DismissLater(box);
    });
    testing::internal::CaptureStderr();
    // The dialog does not end by itself after the error, so the callback closes it, and that gives
    // IDCANCEL. The wait before the visibility check lets pending events run, among them one that
    // would end the dialog.
    const int result = RunModal(dialog, [&] {
        QTest::qWait(50);
        EXPECT_TRUE(WidgetOf(dialog)->isVisible()) << "the dialog stays open";
        WidgetOf(dialog)->close();
    });
    // Standard error carries the same message as the box, with the program's name in front.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vesk: typo.acl: No such file or directory\n");
    EXPECT_EQ(result, gui::IDCANCEL);
    EXPECT_EQ(boxText, "typo.acl: No such file or directory");
    EXPECT_FALSE(dialog.BatchRunFinished());
    EXPECT_EQ(work.Read("out.acl"), "precious\n");
}

TEST(BatchMode, AFailedBatchRunIsReportedAndTheTriggerFiresOnce) {
    WorkDir work(/*withLogs=*/false);  // the run log cannot open: the run fails at once
    ObservedDialog dialog(SettingsOf({"S:in.acl"}));
    QString boxText, boxTitle;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    bool cursorGone = false;
    MessageBoxWatcher watcher([&](QMessageBox* box) {
        boxText = box->text();
        boxTitle = box->windowTitle();
        boxIcon = box->icon();
        // The cursor has to be sampled while the box is up, since a check after the run would not
        // show which went first.
        cursorGone = QApplication::overrideCursor() == nullptr;
        DismissLater(box);
    });
    testing::internal::CaptureStderr();
    const int result = RunModal(dialog, [&] {
        // The dialog stays open and usable; repaints start no further run.
        QWidget* window = WidgetOf(dialog);
        EXPECT_TRUE(window->isVisible());
        // The first paint triggers the batch run, so further paints are forced here, with time for
        // the event loop to deliver them. The paint count proves that they happened, and the run
        // count below must still be 1.
        for (int i = 0; i < 3; ++i) {
            window->repaint();
            window->update();
            QTest::qWait(20);
        }
        EXPECT_GT(dialog.paints, 1);
        window->close();
    });
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, gui::IDCANCEL);
    EXPECT_EQ(watcher.Seen(), 1);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_FALSE(dialog.BatchRunFinished());
    // The log's file name varies between its directory and its extension, so only the start and
    // the end of the message are compared.
    EXPECT_TRUE(boxText.startsWith("logs/")) << boxText.toStdString();
    EXPECT_TRUE(
        boxText.endsWith(".log: No such file or directory (create the directory logs/ "
                         "here: vesk writes its run log there)"))
        << boxText.toStdString();
    EXPECT_EQ(boxTitle, "vesk");
    EXPECT_EQ(boxIcon, QMessageBox::Critical);
    EXPECT_TRUE(cursorGone) << "the wait cursor goes before the report";
    EXPECT_EQ(stderrText, "vesk: " + boxText.toStdString() + "\n");
    EXPECT_FALSE(work.Exists("tamen.acl"));
}

}  // namespace
}  // namespace vesk::test
