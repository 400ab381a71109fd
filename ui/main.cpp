#include "platform/code_page.h"
#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"
#include "ui/app.h"
#include "ui/command_line.h"
#include "ui/usage.h"

int main(int argc, char** argv) {
    vesk::SetCodePageFromLocale();
    if (const std::optional<int> status = vesk::HandleInfoArgument(argc, argv)) {
        return *status;
    }
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    vesk::CMainApp app(vesk::ParseCommandLine(argc, argv));
    return vesk::gui::FrameworkMain(argc, argv);
}
