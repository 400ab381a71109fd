#include "platform/code_page.h"
#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"
#include "ui/app.h"
#include "ui/usage.h"

namespace {

// The program's one application object, which the framework's entry point runs.
vesk::CMainApp theApp;

}  // namespace

int main(int argc, char** argv) {
    vesk::SetCodePageFromLocale();
    if (const std::optional<int> status = vesk::HandleInfoArgument(argc, argv)) {
        return *status;
    }
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    return vesk::gui::FrameworkMain(argc, argv);
}
