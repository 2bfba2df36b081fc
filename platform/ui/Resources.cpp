/*
 * Keeps a pointer to the program's resource set and finds dialogs, menus, icons and strings in it
 * by id. Each finder scans its table from the start, so the first entry with an id wins, and a
 * missing set or id gives nullptr. Results point into the set, which is not copied and must
 * outlive them.
 */
#include "platform/ui/DialogTemplate.h"

#include <atomic>

namespace orlemo::ui {
namespace {
std::atomic<const ResourceSet*> g_resources{nullptr};
} // namespace

void SetResources(const ResourceSet* pResources) {
    g_resources.store(pResources);
}
const ResourceSet* GetResources() {
    return g_resources.load();
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    // Loaded once per search, so the table and its count come from the same set.
    const ResourceSet* r = GetResources();
    for (int i = 0; r != nullptr && i < r->dialogCount; ++i) {
        if (r->dialogs[i].id == id)
            return &r->dialogs[i];
    }
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(UINT id) {
    const ResourceSet* r = GetResources();
    for (int i = 0; r != nullptr && i < r->menuCount; ++i) {
        if (r->menus[i].id == id)
            return &r->menus[i];
    }
    return nullptr;
}

const IconTemplate* FindIconTemplate(UINT id) {
    const ResourceSet* r = GetResources();
    for (int i = 0; r != nullptr && i < r->iconCount; ++i) {
        if (r->icons[i].id == id)
            return &r->icons[i];
    }
    return nullptr;
}

LPCSTR FindString(UINT id) {
    const ResourceSet* r = GetResources();
    for (int i = 0; r != nullptr && i < r->stringCount; ++i) {
        if (r->strings[i].id == id)
            return r->strings[i].text;
    }
    return nullptr;
}

} // namespace orlemo::ui
