// The user-interface types of the platform: handles, rectangles and points, as on Win32.
// No Qt here: every handle is an opaque pointer whose object only the layer knows.
#pragma once

#include "platform/core/Types.h"

namespace orlemo::ui {
class Window;    // behind HWND
class Menu;      // behind HMENU
class Icon;      // behind HICON and HCURSOR
class Painter;   // behind HDC
class ImageList; // behind HIMAGELIST
} // namespace orlemo::ui

// A window. Owned by the UI thread: only the UI thread creates and destroys windows; any
// thread may pass a handle to SendMessage and PostMessage. A handle whose window was destroyed
// is not a window any more (IsWindow is FALSE) and messages to it return 0.
typedef orlemo::ui::Window* HWND;
typedef orlemo::ui::Menu* HMENU;
typedef orlemo::ui::Icon* HICON;
typedef HICON HCURSOR;
typedef orlemo::ui::Painter* HDC;
typedef orlemo::ui::ImageList* HIMAGELIST;
// The one resource module: the program itself.
typedef struct HINSTANCE__* HINSTANCE;
typedef const char* LPCRESOURCE;

#define MAKEINTRESOURCE(i) ((LPCTSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
