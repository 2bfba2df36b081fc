// The resource script of Orlemo, as data: what a .rc file would say, table for table.
#include "res/Resources.h"

#include "platform/ui/Styles.h"

using orlemo::ui::DialogItemTemplate;
using orlemo::ui::DialogTemplate;
using orlemo::ui::IconTemplate;
using orlemo::ui::MenuItemTemplate;
using orlemo::ui::MenuTemplate;
using orlemo::ui::ResourceSet;
using orlemo::ui::StringTemplate;
using orlemo::ui::VersionTemplate;

namespace {

// Menu.h's values; the resource data does not need the menu classes themselves.
constexpr UINT kMenuString = 0x0000;
constexpr UINT kMenuPopup = 0x0010;

constexpr int kNoId = -1; // IDC_STATIC

// Dialog 102, the main window. Template order is tab order.
const DialogItemTemplate s_mainItems[] = {
    {IDCANCEL, "button", "关闭窗口", 222, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {IDC_COMPRESS, "button", "压缩", 14, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | BS_NOTIFY, 0},
    {IDC_DECOMPRESS, "button", "解压", 66, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | BS_NOTIFY, 0},
    // The height is the height with the list dropped; no CBS_SORT keeps insertion order.
    {IDC_DRIVE_COMBO, "ComboBoxEx32", "", 13, 51, 315, 89, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP,
     0},
    // No LVS_SINGLESEL: several rows may be selected at once. LVS_SHAREIMAGELISTS: the list
    // never destroys the system image list it is given.
    {IDC_FILE_LIST, "SysListView32", "", 13, 66, 315, 193,
     LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP,
     0},
    {IDC_PROGRESS, "msctls_progress32", "", 74, 33, 252, 14, WS_BORDER, 0},
    {kNoId, "static", "解压缩进程：", 19, 36, 51, 8, SS_LEFT | WS_GROUP, 0},
    {IDC_ABOUT, "button", "关于", 275, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {IDC_OPEN, "button", "打开", 118, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {IDC_DELETE, "button", "删除", 170, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
    // Beside the bar, which is 200 units wide while the button shows; hidden at start.
    {IDC_CANCEL_JOB, "button", "取消", 278, 33, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0},
};

// Dialog 100, the About box.
const DialogItemTemplate s_aboutItems[] = {
    {kNoId, "static", "#128", 11, 17, 21, 21, SS_ICON, 0},
    {kNoId, "static", "Orlemo 1.0 版", 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX, 0},
    {IDOK, "button", "确定", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
};

const DialogTemplate s_dialogs[] = {
    {IDD_ABOUTBOX, "关于 Orlemo", "宋体", 9, 0, 0, 235, 71,
     DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, s_aboutItems,
     sizeof(s_aboutItems) / sizeof(s_aboutItems[0])},
    // No WS_MAXIMIZEBOX; WS_EX_APPWINDOW gives the window its task-bar button.
    {IDD_ORLEMO_DIALOG, "Orlemo", "MS Sans Serif", 8, 0, 0, 342, 269,
     DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
         WS_MINIMIZEBOX,
     WS_EX_APPWINDOW, s_mainItems, sizeof(s_mainItems) / sizeof(s_mainItems[0])},
};

// Menu 133, the file list's context menu: one untitled pop-up.
const MenuItemTemplate s_listMenuItems[] = {
    {kMenuString, ID_MENU_COMPRESS, "压缩", nullptr, 0},
    {kMenuString, ID_MENU_DECOMPRESS, "解压", nullptr, 0},
    {kMenuString, ID_MENU_OPEN, "打开", nullptr, 0},
    {kMenuString, ID_MENU_DELETE, "删除", nullptr, 0},
};

const MenuItemTemplate s_listMenuBar[] = {
    {kMenuPopup, 0, "", s_listMenuItems, sizeof(s_listMenuItems) / sizeof(s_listMenuItems[0])},
};

const MenuTemplate s_menus[] = {
    {IDR_LIST_MENU, s_listMenuBar, 1},
};

const StringTemplate s_strings[] = {
    {IDS_ABOUTBOX, "关于 Orlemo(&A)..."},
};

const IconTemplate s_icons[] = {
    {IDR_MAINFRAME, g_iconMainImages, ICON_MAIN_IMAGES},
};

// Chinese (PRC) with Unicode strings. The layer's version shape carries no file type or
// operating system: the program is an application of the platform it was built for.
const VersionTemplate s_version = {
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    0x0804,
    1200,
    "",                // CompanyName
    "",                // FileDescription
    "Orlemo",          // InternalName
    "Orlemo 应用程序", // ProductName
    "",                // LegalCopyright
    "orlemo",          // OriginalFilename
};

} // namespace

const ResourceSet g_resOrlemo = {
    s_dialogs,  sizeof(s_dialogs) / sizeof(s_dialogs[0]),
    s_menus,    sizeof(s_menus) / sizeof(s_menus[0]),
    s_strings,  sizeof(s_strings) / sizeof(s_strings[0]),
    s_icons,    sizeof(s_icons) / sizeof(s_icons[0]),
    &s_version,
};

namespace {
const orlemo::ui::ResourceRegistrar s_registrar(&g_resOrlemo);
} // namespace
