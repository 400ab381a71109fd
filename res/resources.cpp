/*
 * Puts the dialog, the bitmap and the icon under their ids into one module, built on the first
 * call and shared by all later ones.
 */
#include "res/resources.h"

#include "res/embedded.h"

namespace vesk {

const gui::ResourceModule& ProgramResources() {
    static const gui::DialogTemplate kDialogs[] = {kMainDialog};
    static const gui::BinaryResource kBitmaps[] = {{kSkinBitmap, embedded::kSkinBmp}};
    static const gui::BinaryResource kIconGroups[] = {{kMainIcon, embedded::kVeskIco}};
    static const gui::ResourceModule kModule{kDialogs, kBitmaps, kIconGroups};
    return kModule;
}

}  // namespace vesk
