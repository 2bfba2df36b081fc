// A parent window for control tests: it creates controls through the registered factories, as
// a dialog does from its template, and records every WM_COMMAND and WM_NOTIFY they send.
#pragma once

#include "platform/ui/AfxWin.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ImageListData.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlemo::test {

// Records the keys that reach a widget (those its children did not use).
struct KeySpy : QObject {
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};

// One notification as the parent saw it, with the fields the tests look at copied out.
struct Notice {
    UINT message = 0; // WM_COMMAND or WM_NOTIFY
    UINT code = 0;
    int id = 0;
    HWND from = nullptr;
    int item = -2; // NMITEMACTIVATE / NMLVDISPINFO iItem
    int subItem = -2;
    std::optional<std::string> text; // NMLVDISPINFO item.pszText (nullopt when null)
    std::string windowText;          // the sender's window text when the parent got it
};

class ControlHost : public orlemo::ui::Window {
public:
    ControlHost() : Window(new QWidget) {
        m_bOwnsWidget = true;
        Widget()->resize(640, 480);
        static bool registered = false;
        if (!registered) {
            orlemo::ui::RegisterControlClasses();
            registered = true;
        }
    }

    // Creates a control of className with the template's style at rect (pixels).
    HWND Create(const char* className, int id, DWORD style, QRect rect, const char* text = "") {
        m_items.push_back(
            orlemo::ui::DialogItemTemplate{id, className, text, 0, 0, 0, 0, style, 0});
        if (!orlemo::ui::FindControlClass(className))
            return nullptr;
        // Created, placed and shown as a dialog does with the items of its template.
        return orlemo::ui::CreateTemplateControl(this, m_items.back(), rect);
    }

    void Show() {
        Widget()->show();
        QApplication::processEvents();
    }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        if (nMsg == WM_COMMAND) {
            Notice n;
            n.message = nMsg;
            n.code = HIWORD(wParam);
            n.id = LOWORD(wParam);
            n.from = reinterpret_cast<HWND>(lParam);
            n.windowText = WindowTextOf(n.from);
            notices.push_back(n);
            if (onNotice)
                onNotice(notices.back());
            return 0;
        }
        if (nMsg == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            Notice n;
            n.message = nMsg;
            n.code = hdr->code;
            n.id = (int)hdr->idFrom;
            n.from = hdr->hwndFrom;
            if (hdr->code == LVN_ENDLABELEDIT || hdr->code == LVN_BEGINLABELEDIT) {
                auto* di = reinterpret_cast<NMLVDISPINFO*>(lParam);
                n.item = di->item.iItem;
                n.subItem = di->item.iSubItem;
                if (di->item.pszText)
                    n.text = std::string(di->item.pszText);
            } else if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK) {
                // Only the item notifications carry the row; NM_RETURN is a bare header.
                auto* ia = reinterpret_cast<NMITEMACTIVATE*>(lParam);
                n.item = ia->iItem;
                n.subItem = ia->iSubItem;
            }
            notices.push_back(n);
            if (onNotice)
                onNotice(notices.back());
            if (hdr->code == LVN_ENDLABELEDIT)
                return endLabelEditResult;
            return 0;
        }
        return Window::Proc(nMsg, wParam, lParam);
    }

    static std::string WindowTextOf(HWND hwnd) {
        char buffer[1024] = {};
        ::GetWindowText(hwnd, buffer, (int)sizeof buffer);
        return buffer;
    }

    // The notices with this code, in order.
    std::vector<Notice> With(UINT code) const {
        std::vector<Notice> r;
        for (const Notice& n : notices) {
            if (n.code == code)
                r.push_back(n);
        }
        return r;
    }

    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;
    LRESULT endLabelEditResult = TRUE;

private:
    std::deque<orlemo::ui::DialogItemTemplate> m_items;
};

} // namespace orlemo::test
