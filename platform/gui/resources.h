#pragma once

#include <cstdint>
#include <span>

#include "platform/gui/dialog_template.h"

namespace vesk::gui {

/// A resource held as the bytes of its file (a BMP file for a bitmap, an ICO file for an icon
/// group).
struct BinaryResource {
    int id;
    std::span<const std::uint8_t> bytes;
};

/// The resources of the program: what the window functions load by id.
struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const BinaryResource> bitmaps;
    std::span<const BinaryResource> iconGroups;
};

/// Makes `module` the program's resources; it must outlive every use.
void SetResourceModule(const ResourceModule& module);

/// The resource with `id`, or null when the program has none of that id.
const DialogTemplate* FindDialogTemplate(int id);
const BinaryResource* FindBitmapResource(int id);
const BinaryResource* FindIconGroupResource(int id);

}  // namespace vesk::gui
