// A small resource set for the window system's tests, and fake controls registered under the
// platform's class names, so that these tests depend on the layer only.
#pragma once

#include "platform/ui/DialogTemplate.h"

namespace orlemo::test {

constexpr UINT IDD_TEST = 500;       // the test dialog
constexpr UINT IDD_TEST_SMALL = 501; // a dialog of "宋体" 9 points, with a default push button
constexpr UINT IDR_TEST_MENU = 600;
constexpr UINT IDI_TEST = 700;
constexpr UINT IDS_TEST = 800;
constexpr UINT IDS_TEST_EMPTY = 801;

// Controls of IDD_TEST in template order.
constexpr int IDC_FIRST = 1001;    // push button, tab stop
constexpr int IDC_EDIT = 1002;     // an edit box that uses Enter itself, tab stop
constexpr int IDC_PLAIN = 1003;    // a push button without tab stop
constexpr int IDC_LIST = 1004;     // a focusable control that ignores keys, tab stop
constexpr int IDC_DISABLED = 1005; // disabled push button, tab stop
constexpr int IDC_COMBO = 1006;    // an editable combo box, tab stop
constexpr int IDC_ITEMS = 1007;    // an item view with one editable row, tab stop

// Installs the set and the fake control classes ("button", "edit", "static", "listbox",
// "combobox", "itemview").
void InstallTestResources();

} // namespace orlemo::test
