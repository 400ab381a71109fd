#include "ui/main_dialog.h"

#include <cstdio>
#include <new>

#include "platform/file_error.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/message_box.h"
#include "platform/message_box.h"
#include "res/resource.h"

namespace vesk {
namespace {

constexpr gui::Colour kBackColour = gui::Rgb(203, 203, 203);
constexpr gui::Colour kTextColour = gui::Rgb(10, 10, 10);

// Sets a flag for as long as it lives.
class ScopedFlag {
  public:
    explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

  private:
    bool& m_flag;
};

// `text`, or `fallback` when it has no character at all; blanks count as text.
std::string TextOr(std::string text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace

CMainDlg::CMainDlg(gui::Window* pParent)
    : gui::Dialog(kMainDialogTemplate, pParent), m_hIcon(gui::LoadIcon(kMainIcon)) {}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog() {
    gui::Dialog::OnInitDialog();
    SetIcon(m_hIcon, gui::IconSize::Big);
    SetIcon(m_hIcon, gui::IconSize::Small);
    m_clrBack = kBackColour;
    m_brBack = gui::CreateSolidBrush(kBackColour);
    SetWindowText("vesk");
    BuildSkinRegion();
    SetField(kSourceField, "banned.acl");
    SetField(kDestinationField, "tamen.acl");
    SetField(kIgnoreField, "#");
    SetField(kFilterField, "vesk.ini");
    m_bReplaceFirst = true;
    ApplyCommandLine();
    return true;
}

void CMainDlg::SetField(int id, const std::string& text) {
    GetDlgItem(id)->SetWindowText(text);
}

bool CMainDlg::OnCommand(int id) {
    if (id == kRunButton) {
        OnRun();
        return true;
    }
    return gui::Dialog::OnCommand(id);
}

void CMainDlg::OnRun() {
    // A run waiting in a message box lets the dialog take input; a second run inside it would
    // share the run log and the destination with the first.
    if (m_bRunning) {
        return;
    }
    const ScopedFlag running(m_bRunning);
    std::string source = TextOr(GetDlgItem(kSourceField)->GetWindowText(), "banned.acl");
    std::string destination =
        TextOr(GetDlgItem(kDestinationField)->GetWindowText(), "tamenka-vulotra.acl");
    std::string ignore = TextOr(GetDlgItem(kIgnoreField)->GetWindowText(), "#");
    try {
        RunDedup(*this, std::move(source), std::move(destination), std::move(ignore));
        if (IsBatchMode()) {
            m_bBatchRunFinished = true;
        }
    } catch (const FileError& error) {
        ReportError(error.what());
    } catch (const std::bad_alloc&) {
        ReportError("out of memory");
    }
}

void CMainDlg::ReportError(const std::string& message) {
    // The run ended before it could take its wait cursor away.
    EndWaitCursor();
    std::fprintf(stderr, "vesk: %s\n", message.c_str());
    std::fflush(stderr);
    if (gui::HasDisplay()) {
        MessageBox(message, "vesk", gui::MB_OK | gui::MB_ICONERROR);
    } else {
        EndDialog(gui::IDCANCEL);
    }
}

void CMainDlg::OnClose() {
    try {
        m_runLog.Close();
    } catch (const FileError& error) {
        ReportError(error.what());
    }
    gui::Dialog::OnClose();
}

gui::HitTest CMainDlg::OnNcHitTest(gui::Point) {
    return gui::HitTest::Caption;
}

const gui::Brush* CMainDlg::OnCtlColor(gui::ControlColourContext& dc, gui::Window& control,
                                       gui::CtlColor kind) {
    gui::Dialog::OnCtlColor(dc, control, kind);
    m_clrText = kTextColour;
    dc.SetTextColor(m_clrText);
    dc.SetBkMode(gui::BkMode::Transparent);
    dc.SetBkColor(m_clrBack);
    return &m_brBack;
}

void CMainDlg::BeginWaitCursor() {
    gui::Dialog::BeginWaitCursor();
    m_bWaitCursor = true;
}

void CMainDlg::EndWaitCursor() {
    if (m_bWaitCursor) {
        m_bWaitCursor = false;
        gui::Dialog::EndWaitCursor();
    }
}

std::string CMainDlg::FilterFileField() {
    return GetDlgItem(kFilterField)->GetWindowText();
}

void CMainDlg::ShowFilterWarning(const std::string& caption, const std::string& text) {
    MessageBox(text, caption, gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

void CMainDlg::ShowOverflowWarning(const std::string& title, const std::string& text) {
    ShowOwnerlessWarning(title, text);
}

void CMainDlg::OnOK() {
    gui::Dialog::OnOK();
}

bool CMainDlg::IsBatchMode() const {
    return gui::ArgumentCount() > 1;
}

}  // namespace vesk
