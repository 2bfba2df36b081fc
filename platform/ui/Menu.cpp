/*
 * Keeps menus as trees of Menu objects and builds a QMenu from them each time one is shown. A Menu
 * owns its pop-ups; at most one CMenu, the holder, owns a Menu from outside, while the wrapper
 * that FromHandle makes belongs to the Menu itself. TrackPopupMenu moves to the UI thread, where
 * RunPopupMenu asks the test responder or runs the QMenu, and the chosen id is returned or sent as
 * a message.
 */
#include "platform/ui/QtMenu.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/QtSeam.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace orlemo::ui {

Menu::~Menu() {
    // Each pop-up's destructor does the same, so the whole tree goes.
    for (Item& item : items)
        delete item.popup;
    // Clears the handle in the CMenu objects that point here. The holder would otherwise delete
    // the menu again, and the wrapper, destroyed with this object, would look into it.
    if (holder != nullptr)
        holder->m_hMenu = nullptr;
    if (wrapper)
        wrapper->m_hMenu = nullptr;
}

namespace {

Menu* FromTemplate(const MenuItemTemplate* items, int count) {
    auto* menu = new Menu;
    for (int i = 0; i < count; ++i) {
        Menu::Item item;
        item.flags = items[i].flags;
        item.id = items[i].id;
        item.text = items[i].text != nullptr ? items[i].text : "";
        // A pop-up's children are built by the same function, to any depth.
        if (items[i].flags & MF_POPUP)
            item.popup = FromTemplate(items[i].children, items[i].childCount);
        menu->items.push_back(std::move(item));
    }
    return menu;
}

void AddActions(QMenu* qmenu, const Menu& menu, bool iconicOwner) {
    for (const Menu::Item& item : menu.items) {
        if (item.flags & MF_SEPARATOR) {
            qmenu->addSeparator();
            continue;
        }
        QString text = QString::fromUtf8(item.text.c_str());
        if (item.popup != nullptr) {
            AddActions(qmenu->addMenu(text), *item.popup, iconicOwner);
            continue;
        }
        QAction* action = qmenu->addAction(text);
        // The command id travels with the action, and RunPopupMenu reads it back from the chosen
        // one.
        action->setData(item.id);
        bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        // The system menu's Restore applies only to a minimised window.
        if (item.id == SC_RESTORE && !iconicOwner)
            grayed = true;
        action->setEnabled(!grayed);
    }
}

// Minimise and maximise appear when the window's style has their boxes. Restore is put in
// regardless, and AddActions greys it while the window is not minimised.
Menu* NewSystemMenu(const Window& w) {
    auto* menu = new Menu;
    menu->items.push_back({MF_STRING, SC_RESTORE, "还原(&R)", nullptr});
    if (w.Style() & WS_MINIMIZEBOX)
        menu->items.push_back({MF_STRING, SC_MINIMIZE, "最小化(&N)", nullptr});
    if (w.Style() & WS_MAXIMIZEBOX)
        menu->items.push_back({MF_STRING, SC_MAXIMIZE, "最大化(&X)", nullptr});
    menu->items.push_back({MF_SEPARATOR, 0, "", nullptr});
    menu->items.push_back({MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4", nullptr});
    return menu;
}

} // namespace

// Copies the tree into plain values, so a prompt holds no pointers to menus.
std::vector<PromptMenuItem> PromptItems(const Menu& menu) {
    std::vector<PromptMenuItem> out;
    for (const Menu::Item& item : menu.items) {
        PromptMenuItem p{item.flags, item.id, item.text, {}};
        if (item.popup != nullptr)
            p.children = PromptItems(*item.popup);
        out.push_back(std::move(p));
    }
    return out;
}

// Returns the chosen id, or 0 when the menu was dismissed, so a command with id 0 looks the same
// as no choice. Sending the command is left to the caller, whatever nFlags says.
UINT RunPopupMenu(HMENU hMenu, UINT nFlags, int x, int y, HWND hOwner, bool askedOnUiThread) {
    if (hMenu == nullptr)
        return 0;
    Prompt prompt;
    prompt.kind = Prompt::PopupMenu;
    prompt.owner = hOwner;
    prompt.items = PromptItems(*hMenu);
    prompt.position = POINT{x, y};
    prompt.trackFlags = nFlags;
    prompt.onUiThread = askedOnUiThread;
    Answer answer;
    if (AskResponderHere(prompt, &answer))
        return (UINT)answer.result;

    QWidget* parent = Window::IsLive(hOwner) ? hOwner->Widget() : nullptr;
    // The owner's widget may be destroyed while exec runs and take the menu with it; the QPointer
    // is then null and the delete below does nothing.
    QPointer<QMenu> qmenu = new QMenu(parent);
    AddActions(qmenu, *hMenu, parent != nullptr && parent->isMinimized());
    QAction* chosen = qmenu->exec(QPoint(x, y));
    UINT id = chosen != nullptr ? chosen->data().toUInt() : 0;
    delete qmenu.data();
    return id;
}

void ShowSystemMenu(HWND hWnd) {
    HMENU menu = ::GetSystemMenu(hWnd, FALSE);
    QWidget* w = Window::IsLive(hWnd) ? hWnd->Widget() : nullptr;
    if (menu == nullptr || w == nullptr)
        return;
    QPoint at = w->mapToGlobal(QPoint(0, 0));
    UINT id = RunPopupMenu(menu, TPM_RETURNCMD, at.x(), at.y(), hWnd, true);
    // System menu commands go out as WM_SYSCOMMAND, unlike the WM_COMMAND that TrackPopupMenu
    // sends.
    if (id != 0)
        ::SendMessage(hWnd, WM_SYSCOMMAND, id, 0);
}

} // namespace orlemo::ui

using orlemo::ui::Menu;

CMenu::CMenu() : m_hMenu(nullptr) {}

CMenu::~CMenu() {
    // A wrapper from FromHandle has the handle too but is not the holder, so its end leaves the
    // menu alone.
    if (m_hMenu != nullptr && m_hMenu->holder == this)
        DestroyMenu();
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    if (m_hMenu != nullptr)
        return FALSE;
    const orlemo::ui::MenuTemplate* t = orlemo::ui::FindMenuTemplate(nIDResource);
    if (t == nullptr)
        return FALSE;
    // Attach cannot refuse here: this object holds nothing and the new menu has no holder yet.
    return Attach(orlemo::ui::FromTemplate(t->items, t->itemCount));
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu != nullptr)
        return FALSE;
    return Attach(new Menu);
}

BOOL CMenu::DestroyMenu() {
    HMENU h = Detach();
    delete h;
    return TRUE;
}

BOOL CMenu::Attach(HMENU hMenu) {
    // One menu per object and one holder per menu; otherwise two destructors would delete the same
    // menu.
    if (m_hMenu != nullptr || hMenu == nullptr || hMenu->holder != nullptr)
        return FALSE;
    m_hMenu = hMenu;
    hMenu->holder = this;
    return TRUE;
}

// Hands ownership to the caller, who must destroy the menu or attach it elsewhere.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    if (h != nullptr && h->holder == this)
        h->holder = nullptr;
    m_hMenu = nullptr;
    return h;
}

CMenu* CMenu::FromHandle(HMENU hMenu) {
    if (hMenu == nullptr)
        return nullptr;
    // The holder comes first, then the wrapper, which is made once; repeated calls therefore give
    // the same pointer while the holder stays the same.
    if (hMenu->holder != nullptr)
        return hMenu->holder;
    if (!hMenu->wrapper) {
        hMenu->wrapper = std::make_unique<CMenu>();
        // Set directly and not through Attach, which would make the wrapper the holder and thus an
        // owner.
        hMenu->wrapper->m_hMenu = hMenu;
    }
    return hMenu->wrapper.get();
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (m_hMenu == nullptr || nPos < 0 || nPos >= (int)m_hMenu->items.size())
        return nullptr;
    // An item that is no pop-up has a null popup here, and FromHandle turns that into nullptr.
    return FromHandle(m_hMenu->items[nPos].popup);
}

UINT CMenu::GetMenuItemCount() const {
    return (UINT)::GetMenuItemCount(m_hMenu);
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (m_hMenu == nullptr || nPos < 0 || nPos >= (int)m_hMenu->items.size())
        return 0;
    const Menu::Item& item = m_hMenu->items[nPos];
    if (item.popup != nullptr)
        return (UINT)-1;
    return item.id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    rString.Empty();
    if (m_hMenu == nullptr)
        return 0;
    for (size_t i = 0; i < m_hMenu->items.size(); ++i) {
        const Menu::Item& item = m_hMenu->items[i];
        // nIDItem is a position with MF_BYPOSITION and a command id otherwise. The first match
        // wins, and pop-ups are not searched.
        if ((nFlags & MF_BYPOSITION) ? i == nIDItem : item.id == nIDItem) {
            rString = item.text.c_str();
            return rString.GetLength();
        }
    }
    return 0;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd != nullptr ? pWnd->m_hWnd : nullptr,
                            lpRect);
}

// The system menu is built at the first request and kept in the window, so items a program appends
// stay for later calls. bRevert drops that copy and returns nullptr; the next plain call builds a
// fresh one.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
    using orlemo::ui::Window;
    if (!Window::IsLive(hWnd) || !(hWnd->Style() & WS_SYSMENU))
        return nullptr;
    if (bRevert) {
        if (hWnd->m_hSystemMenu != nullptr) {
            delete hWnd->m_hSystemMenu;
            hWnd->m_hSystemMenu = nullptr;
        }
        return nullptr;
    }
    if (hWnd->m_hSystemMenu == nullptr)
        hWnd->m_hSystemMenu = orlemo::ui::NewSystemMenu(*hWnd);
    return hWnd->m_hSystemMenu;
}

BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem) {
    if (hMenu == nullptr)
        return FALSE;
    Menu::Item item;
    item.flags = uFlags;
    if (uFlags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(uIDNewItem);
        // The parent menu now owns the pop-up, so its CMenu has to let go or both would delete it.
        // That CMenu is empty afterwards.
        if (item.popup != nullptr && item.popup->holder != nullptr)
            item.popup->holder->Detach();
    } else if (!(uFlags & MF_SEPARATOR)) {
        item.id = (UINT)uIDNewItem;
    }
    if (!(uFlags & MF_SEPARATOR) && lpNewItem != nullptr)
        item.text = lpNewItem;
    hMenu->items.push_back(std::move(item));
    return TRUE;
}

BOOL DestroyMenu(HMENU hMenu) {
    if (hMenu == nullptr)
        return FALSE;
    // The holder lets go first, so its destructor will not delete the menu a second time.
    if (hMenu->holder != nullptr)
        hMenu->holder->Detach();
    delete hMenu;
    return TRUE;
}

int GetMenuItemCount(HMENU hMenu) {
    return hMenu != nullptr ? (int)hMenu->items.size() : -1;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, LPCRECT) {
    // Asked before the hand-over, since inside the lambda the answer would be true for every
    // caller.
    const bool askedOnUiThread = orlemo::ui::IsUiThread();
    return (BOOL)orlemo::ui::CallOnUiThread([&]() -> LRESULT {
        UINT id = orlemo::ui::RunPopupMenu(hMenu, uFlags, x, y, hWnd, askedOnUiThread);
        // With TPM_RETURNCMD the id itself is the return value and no message is sent. Otherwise
        // WM_COMMAND is sent from the UI thread, and its handler finishes before the calling
        // thread goes on.
        if (uFlags & TPM_RETURNCMD)
            return (LRESULT)id;
        if (id == 0)
            return FALSE;
        ::SendMessage(hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return TRUE;
    });
}
