#include "ui/main_dialog.h"

#include <chrono>
#include <cstdio>

#include <utility>

#include "engine/run.h"
#include "engine/run_stats.h"
#include "platform/file_error.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_template.h"
#include "platform/gui/message_box.h"
#include "platform/gui/system_metrics.h"
#include "res/resource.h"

namespace vesk {
namespace {

constexpr gui::Colour kBackColour = gui::Rgb(203, 203, 203);
constexpr gui::Colour kTextColour = gui::Rgb(10, 10, 10);

// What the dialog tells the user goes to standard error too, for the terminal it was started
// from.
void WriteToStandardError(const std::string& text) {
    std::fprintf(stderr, "vesk: %s\n", text.c_str());
    std::fflush(stderr);
}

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

}  // namespace

CMainDlg::CMainDlg(RunSettings startSettings, gui::Window* pParent)
    : gui::Dialog(kMainDialogTemplate, pParent),
      m_startSettings(std::move(startSettings)),
      m_hIcon(gui::LoadIcon(kMainIcon)) {}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog() {
    gui::Dialog::OnInitDialog();
    SetIcon(m_hIcon, gui::IconSize::Big);
    SetIcon(m_hIcon, gui::IconSize::Small);
    m_clrBack = kBackColour;
    m_brBack = gui::CreateSolidBrush(kBackColour);
    SetWindowText("vesk");
    BuildSkinRegion();
    ApplyCommandLine();
    return true;
}

void CMainDlg::ApplyCommandLine() {
    SetField(kSourceField, m_startSettings.source);
    SetField(kDestinationField, m_startSettings.destination);
    SetField(kIgnoreField, m_startSettings.ignore);
    SetField(kFilterField, m_startSettings.filterFile);
}

void CMainDlg::OnPaint() {
    if (IsIconic()) {
        gui::PaintContext dc(*this);
        dc.EraseIconBackground();
        const gui::Rect client = GetClientRect();
        const int x = (client.Width() - gui::GetSystemMetrics(gui::SM_CXICON) + 1) / 2;
        const int y = (client.Height() - gui::GetSystemMetrics(gui::SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    }
    gui::PaintContext dc(*this);
    dc.BitBlt(0, 0, m_bmSkin.width, m_bmSkin.height, m_hSkin, 0, 0);
    // The batch trigger fires once: a failed batch run leaves the dialog open, and a run on
    // every paint would repeat the failure without end. It runs once the picture is on the
    // screen, so the skin's message shows while the run works.
    if (IsBatchMode() && !m_bBatchTriggered) {
        m_bBatchTriggered = true;
        RunAfterPaint([this] { OnRun(); });
    }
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
    // The fields are the user's; the policy and the options stay what the command line gave.
    RunSettings settings = m_startSettings;
    settings.source = GetDlgItem(kSourceField)->GetWindowText();
    settings.destination = GetDlgItem(kDestinationField)->GetWindowText();
    settings.ignore = GetDlgItem(kIgnoreField)->GetWindowText();
    settings.filterFile = GetDlgItem(kFilterField)->GetWindowText();
    settings = WithRunTimeDefaults(std::move(settings));
    // The report of a failed run comes after the wait cursor has gone.
    BeginWaitCursor();
    const auto start = std::chrono::steady_clock::now();
    std::optional<RunFailure> failure =
        TryRunDedup(settings, *this, m_runLog, TuningForThisMachine());
    if (!failure) {
        if (std::optional<std::string> statsFailure = TryWriteRunStats(settings, m_counts, start)) {
            failure = RunFailure{std::move(*statsFailure)};
        }
    }
    EndWaitCursor();
    if (failure && failure->quiet && IsBatchMode()) {
        m_nBatchFailureStatus = failure->status;
        OnOK();
        return;
    }
    if (failure) {
        ReportError(failure->message);
        return;
    }
    if (IsBatchMode()) {
        m_bBatchRunFinished = true;
        OnOK();
    }
}

void CMainDlg::OnFinished(const RunProgress& counts) {
    m_counts = counts;
}

void CMainDlg::ReportError(const std::string& message) {
    WriteToStandardError(message);
    MessageBox(message, "vesk", gui::MB_OK | gui::MB_ICONERROR);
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

void CMainDlg::ShowFilterWarning(const std::string& caption, const std::string& text) {
    MessageBox(text, caption, gui::MB_OK | gui::MB_ICONEXCLAMATION);
}

void CMainDlg::ShowNotice(const std::string& text) {
    WriteToStandardError(text);
}

void CMainDlg::ShowOverflowWarning(const std::string& title, const std::string& text) {
    gui::ShowOwnerlessWarningBox(title, text);
}

}  // namespace vesk
