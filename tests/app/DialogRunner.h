// Helpers of the application tests: run a dialog modally and act inside its modal loop, find
// the top-level windows Qt shows, and point every drive at a fresh temporary folder.
#pragma once

#include "platform/core/Drives.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/QtWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>

namespace orlemo::apptest {

// What a test's action gives back when it ended the dialog itself: DoModal returns it.
constexpr int kEndedByGuard = 0x7E57;

// The widget behind a window handle, or nullptr.
inline QWidget* WidgetOf(HWND hWnd) {
    return hWnd != nullptr && ui::Window::IsLive(hWnd) ? hWnd->Widget() : nullptr;
}

// Runs dlg.DoModal() and calls action once, inside the dialog's modal loop, after the dialog
// is shown; then ends the dialog with kEndedByGuard. An action that ends the dialog itself
// passes bActionEnds: the dialog is then ended with kEndedByGuard only when it is still open a
// moment later (a failed assertion returned early), so that a test never hangs.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void()>& action,
                        bool bActionEnds = false) {
    QTimer::singleShot(0, [&dlg, action, bActionEnds] {
        QPointer<QWidget> pWidget = WidgetOf(dlg.m_hWnd);
        action();
        if (!bActionEnds) {
            if (!pWidget.isNull())
                dlg.EndDialog(kEndedByGuard);
            return;
        }
        // The window is destroyed before DoModal returns: while its widget lives, dlg does too.
        QTimer::singleShot(200, [&dlg, pWidget] {
            if (!pWidget.isNull() && pWidget->isVisible())
                dlg.EndDialog(kEndedByGuard);
        });
    });
    return dlg.DoModal();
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

// Every drive letter points at one fresh folder, C:, with a sub-folder and two files, so that
// the first listing is small and the same on every machine.
class TempDrive {
public:
    TempDrive() {
        QDir root(m_dir.path());
        root.mkdir("docs");
        WriteFile(root.filePath("notes.txt"), "Orlemo");
        WriteFile(root.filePath("data.bin"), QByteArray(3000, 'x'));
        drives::SetMap({{'C', m_dir.path().toStdString()}});
    }
    ~TempDrive() { drives::ResetToDefault(); }
    QString Path() const { return m_dir.path(); }

private:
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QTemporaryDir m_dir;
};

} // namespace orlemo::apptest
