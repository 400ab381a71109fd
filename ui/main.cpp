#include "platform/code_page.h"
#include "platform/display.h"
#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"
#include "ui/app.h"
#include "ui/command_line.h"
#include "ui/console_host.h"
#include "ui/gui_entry.h"
#include "ui/usage.h"

int main(int argc, char** argv) {
    vesk::SetCodePageFromLocale();
    if (const std::optional<int> status = vesk::HandleInfoArgument(argc, argv)) {
        return *status;
    }
    const vesk::RunSettings settings = vesk::ParseCommandLine(argc, argv);
    if (settings.batchMode && !vesk::DisplayFromEnvironment().Any()) {
        return vesk::RunBatchInConsole(settings);
    }
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    int status = 0;
    {
        vesk::CMainApp app(settings);
        status = vesk::gui::FrameworkMain(argc, argv);
    }
    if (status == vesk::kNoDisplayForBatchRun) {
        return vesk::RunBatchInConsole(settings);
    }
    return status;
}
