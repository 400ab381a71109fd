// Dialog template 102, the main dialog. Positions and sizes are in dialog units.

#include "res/resources.h"

namespace vesk {
namespace {

using gui::ControlKind;
using namespace gui::style;

// Text may run longer than the 107 or 106 units a field shows; without kEditAutoHScroll a Windows
// edit takes no more typing once its width is full.
constexpr std::uint32_t kField = kChild | kVisible | kBorder | kTabStop | kEditAutoHScroll;
constexpr std::uint32_t kButton = kChild | kVisible | kTabStop;
constexpr std::uint32_t kLabel = kChild | kVisible | kGroup | kStaticLeft;

// In a Windows dialog template the order of the controls is the order of Tab, so moving an entry
// changes more than the listing: the filter field comes after both buttons, though it stands above
// them.
constexpr gui::ControlTemplate kMainDialogControls[] = {
    {ControlKind::Edit, kSourceField, "", 88, 17, 107, 15, kField},
    {ControlKind::Edit, kDestinationField, "", 88, 43, 107, 15, kField},
    {ControlKind::Edit, kIgnoreField, "", 88, 68, 107, 15, kField},
    {ControlKind::Button, kRunButton, "Run!", 88, 111, 42, 19, kButton | kButtonPush},
    {ControlKind::Button, gui::IDOK, "eXIt", 15, 111, 40, 19, kButton | kButtonDefPush},
    {ControlKind::Static, gui::kStaticId, "Source:", 70, 7, 46, 9, kLabel},
    {ControlKind::Static, gui::kStaticId, "Destination:", 70, 33, 48, 9, kLabel},
    {ControlKind::Static, gui::kStaticId, "Ignore string:", 70, 59, 47, 9, kLabel},
    {ControlKind::Edit, kFilterField, "", 88, 94, 106, 14, kField},
    {ControlKind::Static, gui::kStaticId, "Filter file:", 70, 85, 48, 8, kLabel},
};

}  // namespace

// The size has to cover the controls: the buttons end lowest, at 111 + 19 = 130 of 137. Dialog
// units follow the font, so another font or point size rescales the whole layout.
const gui::DialogTemplate kMainDialog{
    kMainDialogTemplate,
    0,
    0,
    241,
    137,
    kPopup | kVisible | kSysMenu | kDialogSetFont | kDialogFixedSys,
    kExAppWindow,
    "",
    "MS Shell Dlg",
    8,
    kMainDialogControls,
};

}  // namespace vesk
