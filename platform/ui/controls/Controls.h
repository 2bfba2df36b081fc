// CButton, CStatic and CProgressCtrl: push buttons ("button"), static text and icons
// ("static") and the progress bar ("msctls_progress32").
#pragma once

#include "platform/ui/controls/CommCtrl.h"

// BM_CLICK presses the button as a click does.
#define BM_CLICK 0x00F5

// A push button. A click (mouse, Space, or BM_CLICK) sends WM_COMMAND with BN_CLICKED to the
// parent; a disabled button (EnableWindow(FALSE)) sends nothing. The window text is the label,
// "&" marking the mnemonic.
class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    CButton() = default;
};

// Static text (SS_LEFT, SS_CENTER, SS_RIGHT; "&" marks a mnemonic unless SS_NOPREFIX) or an
// icon (SS_ICON; the template's text "#128" names icon 128 of the resources).
class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
    // STM_SETICON: shows hIcon; returns the previous icon. The static does not own it.
    HICON SetIcon(HICON hIcon);
};

// The progress bar: a range (PBM_SETRANGE32, PBM_SETRANGE) and a position (PBM_SETPOS ...),
// drawn as a bar without text. Any thread may send; the position is taken at once (PBM_GETPOS
// gives it back), while the bar repaints at the screen's pace: a stream of positions costs
// one cheap message each, and the picture changes at most about 60 times a second and only
// when the filled width changes. Positions are clamped to the range; a range with
// nUpper <= nLower shows an empty bar.
class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    CProgressCtrl() = default;

    // Returns the previous position.
    int SetPos(int nPos);
    int GetPos() const;
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;

private:
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
};
