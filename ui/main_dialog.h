#pragma once

#include <string>

#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/brush.h"
#include "platform/gui/dialog.h"
#include "platform/gui/icon.h"

namespace vesk {

/// The main dialog, the program's only window: the four fields of a run, "Run!" and "eXIt".
/// It hosts the runs and keeps what lives from one run to the next: the run log, the
/// duplicate policy, the skin and the colours of its controls. Started with the settings
/// that the command line gave; in batch mode it runs once it has painted and ends when the
/// run has.
class CMainDlg : public gui::Dialog, public RunObserver {
  public:
    explicit CMainDlg(RunSettings startSettings = {}, gui::Window* pParent = nullptr);
    ~CMainDlg() override;

    // Handlers.
    bool OnInitDialog() override;
    void OnPaint() override;
    bool OnCommand(int id) override;
    void OnClose() override;
    gui::HitTest OnNcHitTest(gui::Point point) override;
    const gui::Brush* OnCtlColor(gui::ControlColourContext& dc, gui::Window& control,
                                 gui::CtlColor kind) override;

    /// The "Run!" handler: one run with the texts of the four fields, each empty one replaced
    /// by its run-time default, under the wait cursor. Refused while a run is under way. A
    /// batch run that reaches its end ends the dialog (OnOK); a file error or exhausted memory
    /// that ends a run is reported (ReportError).
    virtual void OnRun();

    /// Shapes the window from the skin bitmap, sizes it to the bitmap and centres it on the
    /// screen.
    void BuildSkinRegion();

    /// Fills the four fields from the start settings: the field defaults, or what the command
    /// line made of them.
    void ApplyCommandLine();

    /// True once a batch run has reached its last step.
    bool BatchRunFinished() const noexcept { return m_bBatchRunFinished; }
    /// The exit status of a batch run that did not: 1, or what its failure asked for.
    int BatchFailureStatus() const noexcept { return m_nBatchFailureStatus; }

    // What a run asks of the person at the dialog.
    void ShowFilterWarning(const std::string& caption, const std::string& text) override;
    void ShowOverflowWarning(const std::string& title, const std::string& text) override;
    /// On standard error: the run waits under the wait cursor, and a box would stop it.
    void ShowNotice(const std::string& text) override;
    void OnFinished(const RunProgress& counts) override;

    /// The duplicate policy of every run of this dialog: the start settings'.
    bool ReplaceFirst() const noexcept {
        return m_startSettings.policy == DuplicatePolicy::ReplaceFirst;
    }
    bool IsBatchMode() const noexcept { return m_startSettings.batchMode; }

    const gui::BitmapInfo& SkinInfo() const noexcept { return m_bmSkin; }

  private:
    /// Tells the user of an error that ended a run: on standard error as "vesk: " and the
    /// message, and in a message box.
    void ReportError(const std::string& message);

    void SetField(int id, const std::string& text);

    RunSettings m_startSettings;  // what the command line gave; the fields start from it
    gui::Icon m_hIcon;
    CRunLog m_runLog;      // the log file, the time stamp and the start time of the latest run
    RunProgress m_counts;  // what the latest run that reached its end counted
    gui::BitmapInfo m_bmSkin;
    gui::Bitmap m_hSkin;
    gui::Colour m_clrBack = 0;
    gui::Colour m_clrText = 0;
    gui::Brush m_brBack;

    bool m_bRunning = false;           // a run is under way
    bool m_bBatchTriggered = false;    // the batch run has been started
    bool m_bBatchRunFinished = false;  // a batch run reached its last step
    int m_nBatchFailureStatus = 1;
};

}  // namespace vesk
