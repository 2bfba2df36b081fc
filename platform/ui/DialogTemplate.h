// The resource data shapes that res/ fills: dialog templates, menus, the string table, icons
// (XPM text) and the version block, as plain constant data in the shape of a resource script.
// res/ hands its tables to the layer once, with orlemo::ui::SetResources, before the first
// dialog is created (a static ResourceRegistrar object does it during static initialisation).
// The layer keeps the pointers: the data must live for the whole program (static storage).
#pragma once

#include "platform/core/Types.h"
#include "platform/ui/Styles.h"

namespace orlemo::ui {

// One control of a dialog template. Template order is tab order.
struct DialogItemTemplate {
    int id;             // -1 (IDC_STATIC) for a control without an id
    LPCSTR className;   // "button", "static", "SysListView32", "ComboBoxEx32", "msctls_progress32"
    LPCSTR text;        // UTF-8, "" for none; a static icon (SS_ICON) names its icon as "#128"
    short x, y, cx, cy; // dialog units
    DWORD style;        // WS_CHILD | WS_VISIBLE are added by the layer; list the others
    DWORD exStyle;
};

struct DialogTemplate {
    UINT id;
    LPCSTR caption;  // UTF-8
    LPCSTR fontName; // "MS Sans Serif", "宋体" ...; mapped to an installed font
    int pointSize;
    short x, y, cx, cy; // dialog units
    DWORD style;        // WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME ...
    DWORD exStyle;      // WS_EX_APPWINDOW ...
    const DialogItemTemplate* items;
    int itemCount;
};

// A menu item: a command (MF_STRING), a separator (MF_SEPARATOR, no text) or a pop-up
// (MF_POPUP, with children). Flags use the values of Menu.h.
struct MenuItemTemplate {
    UINT flags;
    UINT id;     // command id; 0 for separators and pop-ups
    LPCSTR text; // UTF-8, "&" marks the mnemonic
    const MenuItemTemplate* children;
    int childCount;
};

struct MenuTemplate {
    UINT id;
    const MenuItemTemplate* items; // the menu bar level; context menus hold one untitled pop-up
    int itemCount;
};

struct StringTemplate {
    UINT id;
    LPCSTR text; // UTF-8
};

// One image of an icon, in XPM form (the lines of an XPM array, without the C wrapper).
// One image of an icon: XPM text (xpm, lineCount), or, for the large sizes, the bytes of a PNG
// (png, pngSize; xpm null), as an icon resource holds its 256-pixel image compressed.
struct IconImageTemplate {
    const char* const* xpm;
    int lineCount;
    const unsigned char* png = nullptr;
    size_t pngSize = 0;
};

struct IconTemplate {
    UINT id;
    const IconImageTemplate* images; // e.g. 32 by 32 and 16 by 16
    int imageCount;
};

struct VersionTemplate {
    WORD fileVersion[4]; // 1, 0, 0, 1
    WORD productVersion[4];
    WORD language; // 0x0804
    WORD codePage; // 1200
    LPCSTR companyName;
    LPCSTR fileDescription;
    LPCSTR internalName;
    LPCSTR productName;
    LPCSTR legalCopyright;
    LPCSTR originalFilename;
};

struct ResourceSet {
    const DialogTemplate* dialogs;
    int dialogCount;
    const MenuTemplate* menus;
    int menuCount;
    const StringTemplate* strings;
    int stringCount;
    const IconTemplate* icons;
    int iconCount;
    const VersionTemplate* version; // nullptr when none
};

// Makes pResources the program's resources (nullptr removes them). Call before the first dialog
// is created and before other threads load strings; tests may swap sets between cases.
void SetResources(const ResourceSet* pResources);
const ResourceSet* GetResources();

// Looks a resource up in the current set; nullptr when absent.
const DialogTemplate* FindDialogTemplate(UINT id);
const MenuTemplate* FindMenuTemplate(UINT id);
const IconTemplate* FindIconTemplate(UINT id);
LPCSTR FindString(UINT id);

// Calls SetResources during static initialisation. A static object in a static library is
// linked only when its object file is pulled in: link the library that holds it whole
// (CMake: $<LINK_LIBRARY:WHOLE_ARCHIVE,lib>) or reference a symbol of its file.
struct ResourceRegistrar {
    explicit ResourceRegistrar(const ResourceSet* pResources) { SetResources(pResources); }
};

} // namespace orlemo::ui
