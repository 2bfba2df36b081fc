// Layer-internal: the object behind HMENU, and the system menu. Shows Qt.
#pragma once

#include "platform/ui/Menu.h"
#include "platform/ui/Seam.h"

#include <memory>
#include <string>
#include <vector>

namespace orlemo::ui {

class Menu {
public:
    struct Item {
        UINT flags = 0;
        UINT id = 0;
        std::string text;
        Menu* popup = nullptr; // owned
    };
    Menu() = default;
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    std::vector<Item> items;
    std::unique_ptr<CMenu> wrapper; // what FromHandle gives when no CMenu holds the menu
    CMenu* holder = nullptr;        // the CMenu whose m_hMenu this is
};

// The items as a prompt shows them.
std::vector<PromptMenuItem> PromptItems(const Menu& menu);
// Runs the pop-up at the screen point and returns the chosen command id, 0 for none: through
// the test responder when installed, otherwise a QMenu. UI thread; askedOnUiThread says whether
// the caller was the UI thread itself (for the prompt).
UINT RunPopupMenu(HMENU hMenu, UINT nFlags, int x, int y, HWND hOwner, bool askedOnUiThread);
// Opens hWnd's system menu at its top left corner and sends WM_SYSCOMMAND with the choice.
void ShowSystemMenu(HWND hWnd);

} // namespace orlemo::ui
