// Resource ids of Orlemo: dialogs, controls, the context menu, strings and the icon.
// The numbers are part of the program's interface: handlers, templates and tests refer to them.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_ORLEMO_DIALOG 102

// String table.
#define IDS_ABOUTBOX 101

// Icon: the application icon, 32x32 and 16x16.
#define IDR_MAINFRAME 128

// Menu: the file list's context menu, one untitled pop-up.
#define IDR_LIST_MENU 133

// Controls of the main dialog (IDCANCEL, 2, is the "关闭窗口" button).
#define IDC_COMPRESS 1002
#define IDC_DECOMPRESS 1003
#define IDC_DRIVE_COMBO 1004
#define IDC_FILE_LIST 1006
#define IDC_PROGRESS 1007
#define IDC_ABOUT 1008
#define IDC_OPEN 1009
#define IDC_DELETE 1010
// "取消": stops the newest running job; shown only while a job runs.
#define IDC_CANCEL_JOB 1011

// Commands of the context menu.
#define ID_MENU_COMPRESS 32771
#define ID_MENU_DELETE 32772
#define ID_MENU_OPEN 32775
#define ID_MENU_DECOMPRESS 32776

// The About item appended to the system menu. System commands keep their low four bits for the
// platform, so the item's id is 0x10 and any id from 0x10 to 0x1F selects it.
#define IDM_ABOUTBOX 0x0010
