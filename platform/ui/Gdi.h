// Painting and icons: CDC, CPaintDC, DrawIcon, LoadIcon, GetSystemMetrics. UI thread only.
#pragma once

#include "platform/ui/Wnd.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// Icon sizes (SM_CXICON / SM_CYICON 32, SM_CXSMICON / SM_CYSMICON 16) and the primary screen's
// size in pixels; 0 for other indexes.
int GetSystemMetrics(int nIndex);

// Icon nID of the program's resources (LPCTSTR from MAKEINTRESOURCE). Icons are shared: the
// same id gives the same handle, which lives until the program ends (DestroyIcon on it does
// nothing). nullptr when the resources hold no such icon. hInstance is ignored.
HICON LoadIcon(HINSTANCE hInstance, LPCTSTR lpIconName);
// Frees an icon that the shell created; shared icons stay. TRUE.
BOOL DestroyIcon(HICON hIcon);
// Draws hIcon's 32 by 32 image with its top left corner at (x, y).
BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon);

// A device context: something to paint on.
class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

    HDC m_hDC = nullptr;
};

// The paint device context of a window for one WM_PAINT: it paints on the window's widget
// while the window handles a paint event, and on a scratch image otherwise. Closed by the
// destructor.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
