#pragma once

#include "platform/gui/resources.h"
#include "res/resource.h"

namespace vesk {

/// Dialog template 102.
extern const gui::DialogTemplate kMainDialog;

/// The program's resources: dialog template 102, skin bitmap 1000 and icon group 128.
const gui::ResourceModule& ProgramResources();

}  // namespace vesk
