/*
 * Looks up the program's dialogs, bitmaps and icon groups by id in the one module registered
 * through SetResourceModule.
 */
#include "platform/gui/resources.h"

#include <algorithm>

namespace vesk::gui {
namespace {

// Null until a module is set; every lookup then returns null.
const ResourceModule* g_module = nullptr;

// A linear search in which the first of duplicate ids wins. The result points into the module's
// own array and is not a copy.
template <typename Resource>
const Resource* FindById(std::span<const Resource> resources, int id) {
    const auto found = std::find_if(resources.begin(), resources.end(),
                                    [id](const Resource& resource) { return resource.id == id; });
    return found == resources.end() ? nullptr : &*found;
}

}  // namespace

void SetResourceModule(const ResourceModule& module) {
    g_module = &module;
}

const DialogTemplate* FindDialogTemplate(int id) {
    return g_module ? FindById(g_module->dialogs, id) : nullptr;
}

const BinaryResource* FindBitmapResource(int id) {
    return g_module ? FindById(g_module->bitmaps, id) : nullptr;
}

const BinaryResource* FindIconGroupResource(int id) {
    return g_module ? FindById(g_module->iconGroups, id) : nullptr;
}

}  // namespace vesk::gui
