// Helpers of the application tests: find the top-level windows Qt shows, compare a dialog's
// controls with a table of them, and point every drive at a fresh temporary folder.
#pragma once

#include "platform/core/Drives.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/QtWindow.h"
#include "tests/support/DialogFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orlemo::apptest {

using test::kEndedByGuard;
using test::RunModal;

// The widget behind a window handle, or nullptr.
inline QWidget* WidgetOf(HWND hWnd) {
    return hWnd != nullptr && ui::Window::IsLive(hWnd) ? hWnd->Widget() : nullptr;
}

// A visible top-level widget with this window title, or nullptr.
inline QWidget* FindTopLevel(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// Calls probe the first time the event loop runs inside whatever the caller does next (a
// nested modal loop); the probe does not run when no loop runs before the object is
// destroyed.
class NestedLoopProbe {
public:
    explicit NestedLoopProbe(std::function<void()> probe) : m_probe(std::move(probe)) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_bRan = true;
            m_probe();
        });
        m_timer.start(0);
    }
    bool Ran() const { return m_bRan; }

private:
    QTimer m_timer;
    std::function<void()> m_probe;
    bool m_bRan = false;
};

// Ends the dialog shown by topLevel (an About box, any CDialog) with IDOK, as its OK button.
inline void PressOk(QWidget* topLevel) {
    ui::Window* pWindow = ui::Window::FromWidget(topLevel);
    ASSERT_NE(pWindow, nullptr);
    ::SendMessage(pWindow->Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// One control of a dialog as its template describes it and as the user sees it.
struct ExpectedControl {
    int id; // -1 for a control without an id
    const char* className;
    const char* text;    // nullptr: not compared (the selector's text is the folder shown)
    int x, y, cx, cy;    // dialog units
    DWORD style;         // beyond WS_CHILD | WS_VISIBLE
    const char* qtClass; // the widget that carries it
};

// Pixels per dialog unit, as the platform derives them from the dialog's font: a quarter of
// the average width of the letters A-Z and a-z, and an eighth of the font's height.
struct DialogBaseUnits {
    int cx = 0, cy = 0;
    int X(int nUnits) const { return (nUnits * cx + 2) / 4; }
    int Y(int nUnits) const { return (nUnits * cy + 4) / 8; }
};

inline DialogBaseUnits BaseUnitsOf(const QWidget* pDialog) {
    QFontMetrics fm(pDialog->font());
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{(width / 26 + 1) / 2, fm.height()};
}

inline std::string WindowText(HWND hWnd) {
    char buf[512];
    ::GetWindowText(hWnd, buf, sizeof(buf));
    return buf;
}

// The dialog's client area is cx by cy dialog units, and its controls are the expected ones,
// in this order, with their ids, classes, texts, styles and places (within a pixel; a control
// whose height is its dropped height, the selector, may be lower). The tab stops follow one
// another in this order.
inline void ExpectControls(CDialog& dlg, int cx, int cy, const ExpectedControl* pWant, size_t n,
                           int nDroppedId = 0) {
    QWidget* pDialog = WidgetOf(dlg.m_hWnd);
    ASSERT_NE(pDialog, nullptr);
    DialogBaseUnits du = BaseUnitsOf(pDialog);
    ASSERT_GT(du.cx, 0);
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_NEAR(client.Width(), du.X(cx), 1) << "client width in dialog units: " << cx;
    EXPECT_NEAR(client.Height(), du.Y(cy), 1) << "client height in dialog units: " << cy;

    const auto& children = dlg.m_hWnd->Children();
    ASSERT_EQ(children.size(), n);
    std::vector<QWidget*> tabStops;
    for (size_t i = 0; i < n; ++i) {
        const ExpectedControl& want = pWant[i];
        ui::Window* pControl = children[i].get();
        SCOPED_TRACE(std::to_string(i) + ": " +
                     (want.text != nullptr && want.text[0] != '\0' ? want.text : want.className));
        EXPECT_EQ(pControl->Id(), want.id);
        EXPECT_STRCASEEQ(pControl->ClassName().c_str(), want.className);
        EXPECT_EQ(pControl->Style() & ~(WS_CHILD | WS_VISIBLE), want.style);
        if (want.text != nullptr) {
            EXPECT_EQ(WindowText(pControl->Handle()), want.text);
        }
        QWidget* w = pControl->Widget();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(want.qtClass)) << w->metaObject()->className();
        QRect g = w->geometry();
        EXPECT_NEAR(g.x(), du.X(want.x), 1);
        EXPECT_NEAR(g.y(), du.Y(want.y), 1);
        EXPECT_NEAR(g.width(), du.X(want.cx), 1);
        if (want.id != nDroppedId) {
            EXPECT_NEAR(g.height(), du.Y(want.cy), 1);
        } else {
            EXPECT_LE(g.height(), du.Y(want.cy) + 1);
        }
        if (want.style & WS_TABSTOP)
            tabStops.push_back(w);
    }

    // Tab moves through the tab stops in template order.
    for (size_t i = 0; i + 1 < tabStops.size(); ++i) {
        QWidget* next = tabStops[i]->nextInFocusChain();
        while (next != nullptr && next != tabStops[i] &&
               std::find(tabStops.begin(), tabStops.end(), next) == tabStops.end())
            next = next->nextInFocusChain();
        EXPECT_EQ(next, tabStops[i + 1]) << "after tab stop " << i;
    }
}

// Every drive letter points at one fresh folder, C:, with a sub-folder and two files, so that
// the first listing is small and the same on every machine.
class TempDrive {
public:
    TempDrive() {
        QDir root(Path());
        root.mkdir("docs");
        WriteFile(root.filePath("notes.txt"), "Orlemo");
        WriteFile(root.filePath("data.bin"), QByteArray(3000, 'x'));
        m_drives.Map({{'C', ""}});
    }
    QString Path() const { return QString::fromStdString(m_drives.Root()); }

private:
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    test::TempDrives m_drives{"app"};
};

} // namespace orlemo::apptest
