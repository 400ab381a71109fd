/*
 * Opens the main dialog and checks its starting texts, layout, tab order, keys, colours and
 * dragging, and what a run makes of the fields. Each test makes its WorkDir before the dialog,
 * because runs use relative paths and the directory has to outlast the dialog, which may still
 * hold a run log. Tests that look at painted widgets wait for the controls first; tests of a run
 * call OnRun() directly or act inside RunModal().
 */
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/dialog_template.h"
#include "res/resource.h"
#include "tests/ui/dialog_driver.h"

namespace vesk::test {
namespace {

QColor Colour(int red, int green, int blue) {
    return QColor(red, green, blue);
}

TEST(MainDialog, StartsWithDefaultsTitlePolicyAndFocus) {
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));

    EXPECT_EQ(FieldOf(dialog, kSourceField)->text(), "banned.acl");
    EXPECT_EQ(FieldOf(dialog, kDestinationField)->text(), "tamen.acl");
    EXPECT_EQ(FieldOf(dialog, kIgnoreField)->text(), "#");
    EXPECT_EQ(FieldOf(dialog, kFilterField)->text(), "vesk.ini");
    EXPECT_EQ(dialog.GetWindowText(), "vesk");
    EXPECT_EQ(WidgetOf(dialog)->windowTitle(), "vesk");
    EXPECT_TRUE(dialog.ReplaceFirst());
    // Asks the window and not QApplication, whose focus widget is null while no window of the
    // program is active.
    EXPECT_EQ(WidgetOf(dialog)->focusWidget(), FieldOf(dialog, kSourceField));
    // Enter in a field presses the default button, so this has to be eXIt and not Run!.
    EXPECT_TRUE(ButtonOf(dialog, gui::IDOK)->isDefault());
    EXPECT_FALSE(ButtonOf(dialog, kRunButton)->isDefault());
    const QList<QSize> iconSizes = WidgetOf(dialog)->windowIcon().availableSizes();
    EXPECT_EQ(iconSizes.size(), 3) << "icon group 128 in 16, 32 and 48 pixels";
    EXPECT_EQ(work.RunLogCount(), 0u) << "no run starts by itself";
}

TEST(MainDialog, CommandLineSettingsFillTheFieldsAndPolicy) {
    WorkDir work;
    // D: with nothing behind it clears the field, so the destination must not show tamen.acl. The
    // blank before the semicolon belongs to the ignore text.
    CMainDlg dialog(SettingsOf({"S:in.acl", "D:", "I: ;", "F:rules.ini", "RL"}));
    ASSERT_TRUE(dialog.Create());  // initialised; the batch run waits for the first paint
    EXPECT_EQ(dialog.GetDlgItem(kSourceField)->GetWindowText(), "in.acl");
    EXPECT_EQ(dialog.GetDlgItem(kDestinationField)->GetWindowText(), "");
    EXPECT_EQ(dialog.GetDlgItem(kIgnoreField)->GetWindowText(), " ;");
    EXPECT_EQ(dialog.GetDlgItem(kFilterField)->GetWindowText(), "rules.ini");
    EXPECT_FALSE(dialog.ReplaceFirst());
    EXPECT_TRUE(dialog.IsBatchMode());
    // Goes away before the test turns the event loop, so that the first paint, and with it the
    // batch run, does not come.
    dialog.DestroyWindow();
}

TEST(MainDialog, ControlsSitAtTheirTemplatePlacesInTabOrder) {
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));
    EXPECT_EQ(FieldOf(dialog, kSourceField)->geometry(), QRect(132, 27, 160, 24));
    EXPECT_EQ(FieldOf(dialog, kFilterField)->geometry(), QRect(132, 152, 159, 22));
    EXPECT_EQ(ButtonOf(dialog, kRunButton)->geometry(), QRect(132, 180, 63, 30));
    EXPECT_EQ(ButtonOf(dialog, gui::IDOK)->geometry(), QRect(22, 180, 60, 30));
    EXPECT_EQ(ButtonOf(dialog, kRunButton)->text(), "Run!");
    EXPECT_EQ(ButtonOf(dialog, gui::IDOK)->text(), "eXIt");

    // Starts behind the source field and ends on it, so six presses of Tab go once round the
    // circle.
    const std::vector<QWidget*> expected{
        FieldOf(dialog, kDestinationField), FieldOf(dialog, kIgnoreField),
        ButtonOf(dialog, kRunButton),       ButtonOf(dialog, gui::IDOK),
        FieldOf(dialog, kFilterField),      FieldOf(dialog, kSourceField)};
    QWidget* current = FieldOf(dialog, kSourceField);
    for (QWidget* next : expected) {
        // Each key goes to the widget that got the focus from the last one, not to the one
        // expected, as with a real keyboard.
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget() ? QApplication::focusWidget()
                                              : WidgetOf(dialog)->focusWidget();
        EXPECT_EQ(current, next);
    }
}

TEST(MainDialog, RunTakesRunTimeDefaultsForEmptyFieldsAndBlanksAsTheyAre) {
    struct Case {
        std::string destination;
        std::string expectedDestination;
    };
    // An empty destination becomes tamenka-vulotra.acl at run time, not the tamen.acl that the
    // field starts with. A single blank is not empty: it is used untrimmed, as a file whose name
    // is one blank.
    for (const Case& c : {Case{"", "tamenka-vulotra.acl"}, Case{" ", " "}}) {
        // New for each case, since RunLogText() joins all the logs it finds.
        WorkDir work;
        work.Write("vesk.ini", ";\n");
        work.Write("banned.acl", "a\n");
        CMainDlg dialog;
        ASSERT_TRUE(dialog.Create());
        dialog.GetDlgItem(kSourceField)->SetWindowText("");
        dialog.GetDlgItem(kDestinationField)->SetWindowText(c.destination);
        dialog.GetDlgItem(kIgnoreField)->SetWindowText("");
        dialog.GetDlgItem(kFilterField)->SetWindowText("");
        // The run is over when this returns, so its log and output can be read right away.
        dialog.OnRun();

        EXPECT_NE(
            work.RunLogText().find("settings:\nsource file:\t\tbanned.acl\ndestination file:\t" +
                                   c.expectedDestination + "\nignoring string:\t#\n"),
            std::string::npos)
            << work.RunLogText();
        EXPECT_TRUE(work.Exists(c.expectedDestination));
        EXPECT_EQ(dialog.GetDlgItem(kSourceField)->GetWindowText(), "") << "fields keep their text";
        EXPECT_EQ(dialog.GetDlgItem(kDestinationField)->GetWindowText(), c.destination);
    }
}

TEST(MainDialog, FieldBytesReachTheRunUnchanged) {
    // Bytes that are no text in the locale's code page survive the field.
    WorkDir work;
    // 0xFF occurs in no UTF-8 text, and 0xE9 would need two continuation bytes behind it. Decoding
    // that replaced such bytes would change the name, and the run would not find the file.
    const std::string source = "list-\xE9\xFF.acl";
    work.Write(source, "a\na\n");
    work.Write("vesk.ini", ";\n");
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.GetDlgItem(kSourceField)->SetWindowText(source);
    dialog.GetDlgItem(kDestinationField)->SetWindowText("out.acl");
    dialog.OnRun();
    EXPECT_NE(work.RunLogText().find("source file:\t\t" + source + "\n"), std::string::npos);
    EXPECT_NE(work.Read("out.acl").find("\na\n"), std::string::npos);
}

TEST(MainDialog, EnterEscAndCloseEndTheDialog) {
    struct Case {
        const char* what;
        std::function<void(CMainDlg&)> act;
        int result;
    };
    // Copies the id into the returned function, as the parameter is gone by the time that runs.
    const auto enterIn = [](int id) {
        return [id](CMainDlg& dialog) { QTest::keyClick(FieldOf(dialog, id), Qt::Key_Return); };
    };
    const Case cases[] = {
        {"Enter in Source", enterIn(kSourceField), gui::IDOK},
        {"Enter in Destination", enterIn(kDestinationField), gui::IDOK},
        {"Enter in Ignore string", enterIn(kIgnoreField), gui::IDOK},
        {"Enter in Filter file", enterIn(kFilterField), gui::IDOK},
        {"eXIt", [](CMainDlg& d) { ButtonOf(d, gui::IDOK)->click(); }, gui::IDOK},
        {"Esc", [](CMainDlg& d) { QTest::keyClick(FieldOf(d, kSourceField), Qt::Key_Escape); },
         gui::IDCANCEL},
        {"close", [](CMainDlg& d) { WidgetOf(d)->close(); }, gui::IDCANCEL},
    };
    for (const Case& c : cases) {
        WorkDir work;
        CMainDlg dialog;
        // The action runs inside the modal loop. If it did not end the dialog, RunModal() would do
        // so with -2 after 10 s and fail the test.
        EXPECT_EQ(RunModal(dialog, [&] { c.act(dialog); }), c.result) << c.what;
        EXPECT_EQ(work.RunLogCount(), 0u) << c.what << " starts no run";
    }
}

TEST(MainDialog, EnterOnFocusedRunStartsARunAndKeepsTheDialog) {
    WorkDir work;
    work.Write("banned.acl", "x\n");
    work.Write("vesk.ini", ";\n");
    CMainDlg dialog;
    const int result = RunModal(dialog, [&] {
        QPushButton* run = ButtonOf(dialog, kRunButton);
        // With the focus on Run!, Enter presses it and not the default button eXIt.
        run->setFocus();
        QTest::keyClick(run, Qt::Key_Return);
        EXPECT_EQ(work.RunLogCount(), 1u);
        EXPECT_TRUE(WidgetOf(dialog)->isVisible());
        // After a run the window closes without an error, the run log with it.
        WidgetOf(dialog)->close();
    });
    // This is the result of the close() above, so the run did not end the dialog with a result of
    // its own.
    EXPECT_EQ(result, gui::IDCANCEL);
    // Looks at the last two bytes alone, as the banner stands before the source's line.
    EXPECT_EQ(work.Read("tamen.acl").substr(work.Read("tamen.acl").size() - 2), "x\n");
}

TEST(MainDialog, EveryColourRequestGetsTheDialogColours) {
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));
    // Kept across the rounds to compare addresses: a new brush for each request would have the
    // right colour and still fail.
    const gui::Brush* first = nullptr;
    for (const gui::CtlColor kind : {gui::CtlColor::Dialog, gui::CtlColor::Edit,
                                     gui::CtlColor::Static, gui::CtlColor::Button}) {
        // New for each kind, so that colours set by the request before cannot pass for an answer.
        gui::ControlColourContext dc;
        const gui::Brush* brush = dialog.OnCtlColor(dc, dialog, kind);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(dc.GetTextColor(), gui::Rgb(10, 10, 10));
        EXPECT_EQ(dc.GetBkMode(), gui::BkMode::Transparent);
        EXPECT_EQ(dc.GetBkColor(), gui::Rgb(203, 203, 203));
        EXPECT_EQ(brush->GetColour(), gui::Rgb(203, 203, 203));
        EXPECT_TRUE(first == nullptr || brush == first) << "one brush, made once";
        first = brush;
    }

    // Painted controls show dark text on light grey.
    QLineEdit* field = FieldOf(dialog, kSourceField);
    // Renders the field at once, so that the palette is read after a paint.
    field->grab();
    EXPECT_EQ(field->palette().color(QPalette::Text), Colour(10, 10, 10));
    EXPECT_EQ(field->palette().color(QPalette::Base), Colour(203, 203, 203));
    QPushButton* run = ButtonOf(dialog, kRunButton);
    run->grab();
    EXPECT_EQ(run->palette().color(QPalette::ButtonText), Colour(10, 10, 10));
    EXPECT_EQ(run->palette().color(QPalette::Button), Colour(203, 203, 203));
    const QList<QLabel*> labels = WidgetOf(dialog)->findChildren<QLabel*>();
    // Without this the loop below would also pass on a window that has no labels.
    ASSERT_EQ(labels.size(), 4);
    for (QLabel* label : labels) {
        label->grab();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Colour(10, 10, 10));
        EXPECT_FALSE(label->autoFillBackground()) << "transparent over the skin";
    }
}

TEST(MainDialog, TheWholeSurfaceDragsTheWindow) {
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(WaitForControls(dialog));
    EXPECT_EQ(dialog.OnNcHitTest({0, 0}), gui::HitTest::Caption);
    // A point far outside the window is caption too, so the answer does not hang on these
    // coordinates.
    EXPECT_EQ(dialog.OnNcHitTest({5000, -20}), gui::HitTest::Caption);

    QWidget* window = WidgetOf(dialog);
    const QPoint start = window->pos();
    QLabel* label = window->findChildren<QLabel*>().first();
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(label, QPoint(32, 22));
    // The label has moved with the window by now, so the same local point lies another (30, 20)
    // further on the screen. The release must not add that: going from (2, 2) to (32, 22) moves
    // the window by (30, 20) once.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(32, 22));
    EXPECT_EQ(window->pos(), start + QPoint(30, 20)) << "a label lets the drag through";
}

}  // namespace
}  // namespace vesk::test
