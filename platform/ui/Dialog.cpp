#include "platform/ui/Dialog.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/QtMenu.h"
#include "platform/ui/QtSeam.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace orlemo::ui {

extern thread_local QWidget* t_paintingWidget;

namespace {

int MulDiv(int a, int b, int c) {
    return (int)(((long long)a * b + (a >= 0 ? c / 2 : -c / 2)) / c);
}

// The template's font at its size in pixels at 96 dpi. The platform's dialog fonts map to
// WenQuanYi Zen Hei, which holds both the Latin and the CJK letters and whose average width at
// these sizes matches theirs (6 pixels at 8 and 9 points); other names are tried as they are.
QFont DialogFont(const DialogTemplate& t) {
    static const char* const kMapped[] = {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "宋体",
                                          "SimSun",        "新宋体",       "NSimSun"};
    QString name = QString::fromUtf8(t.fontName != nullptr ? t.fontName : "");
    QStringList families{QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("DejaVu Sans")};
    bool mapped = name.isEmpty();
    for (const char* m : kMapped)
        mapped = mapped || name.compare(QString::fromUtf8(m), Qt::CaseInsensitive) == 0;
    if (!mapped)
        families.prepend(name);
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(MulDiv(t.pointSize > 0 ? t.pointSize : 8, 96, 72));
    return font;
}

// Dialog base units: the font's average character width and its height, as the platform
// measures them.
QSize BaseUnits(const QFont& font) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((width / 26 + 1) / 2, fm.height());
}

QRect ToPixels(const QSize& base, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, base.width(), 4), MulDiv(y, base.height(), 8),
                 MulDiv(cx, base.width(), 4), MulDiv(cy, base.height(), 8));
}

bool IsPushButton(const Window* w) {
    if (w == nullptr || w->ClassName().empty())
        return false;
    if (QString::fromStdString(w->ClassName()).compare("button", Qt::CaseInsensitive) != 0)
        return false;
    DWORD type = w->Style() & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The dialog's top-level widget: turns keys, the title bar's close button and paint events into
// the dialog's messages.
//
// Enter and Escape become the dialog's commands only when no control used them. As the
// platform's dialog manager does, the dialog judges a key by the state of the window when the
// key came in from the window system, before any control saw it: the control that had the
// focus then, and whether a modal window (a message box, a file dialog, another dialog) has
// blocked this window since. A control that ends its edit on Enter and shows a box may leave
// the key unaccepted, and by the time the key travels on to the dialog the box has closed and
// the focus is nowhere yet; such a key is the control's, never IDOK or IDCANCEL. Keys sent to
// a widget directly, past the window system, are judged by the focus of that moment.
class DialogWidget : public QWidget {
public:
    explicit DialogWidget(QWidget* parent) : QWidget(parent, Qt::Dialog) {
        auto* sysMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(sysMenu, &QShortcut::activated, this, &DialogWidget::OpenSystemMenu);
    }
    HWND m_hWnd = nullptr;
    bool m_bClosing = false; // the layer itself closes the widget

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Only keys the focused control did not use arrive here.
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            QWidget::keyPressEvent(e);
            return;
        }
        const bool bCommandKey =
            e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (!bCommandKey) {
            QWidget::keyPressEvent(e);
            return;
        }
        e->accept();
        const bool bArrived = e == m_arrival.pEvent;
        // A control that went away while it handled the key leaves the focus of this moment.
        QWidget* focusWidget = bArrived && !m_arrival.focus.isNull() ? m_arrival.focus.data()
                                                                     : QApplication::focusWidget();
        const bool bBlockedMeanwhile = bArrived && m_arrival.nBlocked != m_nBlocked;
        m_arrival = KeyArrival();
        // A modal window ran while a control handled the key: the key was that control's.
        if (bBlockedMeanwhile)
            return;
        if (e->key() == Qt::Key_Escape) {
            SendCommand(IDCANCEL);
            return;
        }
        Window* focused = Window::FromWidget(focusWidget);
        if (focused != nullptr && focused != m_hWnd && focused->WantsReturnKey())
            return;
        SendCommand(DefaultCommand(focused));
    }

    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // The window system's window exists once shown; its keys are watched from then on.
        QWindow* window = windowHandle();
        if (window != nullptr && window != m_watched) {
            if (!m_watched.isNull())
                m_watched->removeEventFilter(this);
            m_watched = window;
            window->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* object, QEvent* e) override {
        if (object != m_watched)
            return QWidget::eventFilter(object, e);
        if (e->type() == QEvent::KeyPress) {
            // Only compared with the events that come here, never read.
            m_arrival.pEvent = e;
            m_arrival.focus = focusWidget();
            m_arrival.nBlocked = m_nBlocked;
        } else if (e->type() == QEvent::KeyRelease) {
            // No press is on its way through this window: one that a control accepted is over.
            m_arrival = KeyArrival();
        } else if (e->type() == QEvent::WindowBlocked) {
            ++m_nBlocked;
        }
        return false;
    }

    void closeEvent(QCloseEvent* e) override {
        if (m_bClosing || !Window::IsLive(m_hWnd)) {
            e->accept();
            return;
        }
        e->ignore();
        ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
    }

    void paintEvent(QPaintEvent*) override {
        if (!Window::IsLive(m_hWnd))
            return;
        QWidget* saved = t_paintingWidget;
        t_paintingWidget = this;
        m_hWnd->Dispatch(WM_PAINT, 0, 0);
        t_paintingWidget = saved;
    }

private:
    // A key press as the window system delivered it to this window, before any widget saw it.
    struct KeyArrival {
        const QEvent* pEvent = nullptr;
        QPointer<QWidget> focus; // the window's focus widget then, the key's first receiver
        int nBlocked = 0;        // m_nBlocked then
    };

    void OpenSystemMenu() {
        if (Window::IsLive(m_hWnd))
            ShowSystemMenu(m_hWnd);
    }

    // Enter: the focused push button, else the default push button, else IDOK.
    int DefaultCommand(const Window* focused) const {
        if (focused != nullptr && focused != m_hWnd && focused->Parent() == m_hWnd &&
            IsPushButton(focused))
            return focused->Id();
        for (const auto& child : m_hWnd->Children()) {
            if (IsPushButton(child.get()) && (child->Style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return child->Id();
        }
        return IDOK;
    }

    void SendCommand(int id) {
        if (!Window::IsLive(m_hWnd))
            return;
        Window* control = m_hWnd->Child(id);
        // A disabled button gives no command, as with a mouse click.
        if (control != nullptr && control->Widget() != nullptr && !control->Widget()->isEnabled())
            return;
        ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(control));
    }

    QPointer<QWindow> m_watched;
    KeyArrival m_arrival;
    // How often a modal window has blocked this one.
    int m_nBlocked = 0;
};

// The dialog's own procedure (the platform's default dialog processing).
class DialogWindow : public Window {
public:
    DialogWindow(DialogWidget* widget, QSize baseUnits) : Window(widget), m_baseUnits(baseUnits) {
        m_bOwnsWidget = true;
    }
    ~DialogWindow() override {
        if (auto* w = static_cast<DialogWidget*>(Widget()))
            w->m_bClosing = true;
    }
    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        switch (nMsg) {
        case WM_CLOSE:
            // Closing a dialog is its cancel command.
            ::SendMessage(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        case WM_PAINT:
        case WM_ICONERASEBKGND:
        case WM_COMMAND:
        case WM_NOTIFY:
            return 0;
        default:
            return Window::Proc(nMsg, wParam, lParam);
        }
    }
    // Dialog units to pixels, from the template font's base units.
    QRect ToPixels(int x, int y, int cx, int cy) const {
        return orlemo::ui::ToPixels(m_baseUnits, x, y, cx, cy);
    }

private:
    QSize m_baseUnits;
};

// A dialog's screen reader role is a dialog's, whatever its window type (an application
// window is a plain top-level window to Qt). Its name is its caption.
QAccessibleInterface* DialogAccessible(const QString&, QObject* object) {
    auto* widget = dynamic_cast<DialogWidget*>(object);
    return widget != nullptr ? new QAccessibleWidget(widget, QAccessible::Dialog) : nullptr;
}

// The window's frame as the template's styles ask for it. An application window has a
// task-bar button of its own: a top-level window that no other window owns, not a dialog,
// which task bars leave out.
Qt::WindowFlags FrameFlags(const DialogTemplate& t) {
    bool bAppWindow = (t.exStyle & WS_EX_APPWINDOW) != 0;
    // CustomizeWindowHint: only the buttons named here, so no maximise button without
    // WS_MAXIMIZEBOX.
    Qt::WindowFlags flags = (bAppWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint;
    if (t.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The owner's top-level widget: the given parent, else the application's main window, as on
// the platform; none for an application window or an owner without a live window.
QWidget* OwnerWidget(const CWnd* pDialog, CWnd* pParentWnd, const DialogTemplate& t) {
    if (t.exStyle & WS_EX_APPWINDOW)
        return nullptr;
    CWnd* pOwner = pParentWnd != nullptr ? pParentWnd : AfxGetMainWnd();
    if (pOwner == nullptr || pOwner == pDialog || !Window::IsLive(pOwner->m_hWnd) ||
        pOwner->m_hWnd->Widget() == nullptr)
        return nullptr;
    return pOwner->m_hWnd->Widget()->window();
}

// Create: the dialog's window from its template, with its frame, font, fixed client size in
// dialog units, caption and controls in template order, which is also the tab order.
DialogWindow* CreateDialogWindow(const DialogTemplate& t, QWidget* owner) {
    static bool s_bAccessible = false;
    if (!s_bAccessible) {
        QAccessible::installFactory(&DialogAccessible);
        s_bAccessible = true;
    }
    auto* widget = new DialogWidget(owner);
    widget->setWindowFlags(FrameFlags(t));
    widget->setWindowModality(Qt::ApplicationModal);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font = DialogFont(t);
    widget->setFont(font);
    auto* window = new DialogWindow(widget, BaseUnits(font));
    window->SetTemplateInfo(0, "#32770", t.style, t.exStyle);
    widget->m_hWnd = window;
    widget->setFixedSize(window->ToPixels(t.x, t.y, t.cx, t.cy).size());
    widget->setWindowTitle(QString::fromUtf8(t.caption != nullptr ? t.caption : ""));

    QWidget* previous = nullptr;
    for (int i = 0; i < t.itemCount; ++i) {
        const DialogItemTemplate& item = t.items[i];
        Window* child =
            CreateTemplateControl(window, item, window->ToPixels(item.x, item.y, item.cx, item.cy));
        QWidget* w = child->Widget();
        if (w != nullptr && (child->Style() & WS_TABSTOP) && (w->focusPolicy() & Qt::TabFocus)) {
            if (previous != nullptr)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    return window;
}

// A control class without a factory: an empty widget that keeps its place and focus rules.
std::unique_ptr<Window> PlainControl(const ControlCreateParams& p) {
    auto* w = new QWidget(p.parentWidget);
    w->setGeometry(p.rect);
    w->setFocusPolicy(Qt::StrongFocus);
    return std::make_unique<Window>(w);
}

// Focus: the first control of the tab order that can take it.
void FocusFirstTabStop(const Window& window) {
    for (const auto& child : window.Children()) {
        QWidget* w = child->Widget();
        if ((child->Style() & WS_TABSTOP) && w != nullptr && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

Window* CreateTemplateControl(Window* parent, const DialogItemTemplate& item, QRect rect) {
    ControlCreateParams params{&item, parent->Widget(), parent, rect};
    ControlFactory factory = FindControlClass(item.className);
    std::unique_ptr<Window> control = factory != nullptr ? factory(params) : nullptr;
    if (!control)
        control = PlainControl(params);
    DWORD style = item.style | WS_CHILD | WS_VISIBLE;
    control->SetTemplateInfo(item.id, item.className, style, item.exStyle);
    Window* child = parent->AddChild(std::move(control));
    QWidget* w = child->Widget();
    if (w == nullptr)
        return child;
    // A factory that placed its widget itself keeps its placement.
    if (!w->testAttribute(Qt::WA_Moved) && !w->testAttribute(Qt::WA_Resized))
        w->setGeometry(rect);
    w->setVisible((style & WS_VISIBLE) != 0);
    w->setEnabled(!(style & WS_DISABLED));
    if (!(style & WS_TABSTOP))
        w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() & ~Qt::TabFocus));
    else if (w->focusPolicy() != Qt::NoFocus)
        w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() | Qt::TabFocus));
    return child;
}

namespace {

// The top-level widget's frame as the window system has it now. QWidget keeps the frame it
// last heard of; the platform window asks the window system.
QRect CurrentFrame(const QWidget* widget) {
    const QWindow* window = widget->windowHandle();
    return window != nullptr ? window->frameGeometry() : widget->frameGeometry();
}

// Moves a top-level widget to its place for the frame it has now (see PlaceTopLevel).
void MoveToPlace(QWidget* widget, const QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QRect around = owner != nullptr ? CurrentFrame(owner) : area;
    const QSize frame = CurrentFrame(widget).size();
    QPoint topLeft = around.center() - QPoint(frame.width() / 2, frame.height() / 2);
    // On screen: the right and bottom edges first, then the left and top, so that a window larger
    // than the screen keeps its title bar and its left edge on it.
    topLeft.setX(std::min(topLeft.x(), area.right() + 1 - frame.width()));
    topLeft.setY(std::min(topLeft.y(), area.bottom() + 1 - frame.height()));
    topLeft.setX(std::max(topLeft.x(), area.left()));
    topLeft.setY(std::max(topLeft.y(), area.top()));
    QWindow* window = widget->windowHandle();
    if (window != nullptr && widget->isVisible())
        window->setFramePosition(topLeft);
    else
        widget->move(topLeft);
}

// Most window systems add their frame (the title bar) only once the window is shown, and a
// window manager that starts after the window frames it later still. Until then the frame is the
// client area; when the shown window first has a frame of another size, it is placed once more
// for it, so that the title bar and the bottom edge are on the screen and the window is centred
// with its frame. A frame that never comes (no window manager) leaves the window where it is.
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget* widget, const QWidget* owner)
        : QObject(widget), m_owner(owner), m_placed(CurrentFrame(widget).size()) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(object);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowActivate:
            if (widget->isVisible() && CurrentFrame(widget).size() != m_placed) {
                widget->removeEventFilter(this);
                deleteLater();
                MoveToPlace(widget, m_owner.isNull() ? nullptr : m_owner.data());
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<const QWidget> m_owner;
    QSize m_placed;
};

} // namespace

void PlaceTopLevel(QWidget* widget, const QWidget* owner) {
    // A Wayland compositor places every window itself; a client cannot even learn where.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    // The window system's window, so that a frame it knows before showing is counted.
    widget->winId();
    MoveToPlace(widget, owner);
    if (CurrentFrame(widget).size() == widget->size())
        new PlaceWhenFramed(widget, owner);
}

} // namespace orlemo::ui

using namespace orlemo::ui;

struct CDialog::ModalState {
    QEventLoop* loop = nullptr;
    int result = 0;
    bool ended = false;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd != nullptr || pDX == nullptr || pDX->m_pDlgWnd == nullptr)
        return;
    HWND h = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
    ASSERT(h != nullptr);
    if (h != nullptr)
        rControl.SubclassWindow(h);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr && Window::IsLive(m_hWnd)) {
        HWND h = m_hWnd;
        Detach();
        delete h;
    }
}

INT_PTR CDialog::DoModal() {
    if (!IsUiThread())
        return (INT_PTR)CallOnUiThread([this]() -> LRESULT { return DoModal(); });
    const DialogTemplate* t = FindDialogTemplate(m_nIDTemplate);
    if (t == nullptr || m_hWnd != nullptr)
        return -1;
    EnsureControlClasses();

    QWidget* owner = OwnerWidget(this, m_pParentWnd, *t);
    DialogWindow* window = CreateDialogWindow(*t, owner);
    QPointer<QWidget> widget(window->Widget());
    SubclassWindow(window);

    ModalState modal;
    m_pModal = &modal;
    LRESULT focusFirst = ::SendMessage(window, WM_INITDIALOG, 0, 0);
    // OnInitDialog may have ended the dialog already.
    if (!modal.ended && !widget.isNull()) {
        PlaceTopLevel(widget, owner);
        widget->show();
        widget->activateWindow();
        if (focusFirst)
            FocusFirstTabStop(*window);
        RunModalLoop(modal);
    }
    m_pModal = nullptr;

    if (Window::IsLive(window)) {
        if (QWidget* w = window->Widget())
            w->hide();
        delete window; // detaches this object and the controls bound by DDX_Control
    }
    m_hWnd = nullptr;
    return modal.result;
}

void CDialog::RunModalLoop(ModalState& modal) {
    QEventLoop loop;
    modal.loop = &loop;
    if (!modal.ended)
        loop.exec(QEventLoop::DialogExec);
    modal.loop = nullptr;
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
    auto* window = dynamic_cast<DialogWindow*>(m_hWnd);
    if (lpRect == nullptr || window == nullptr || !Window::IsLive(window))
        return;
    QRect r = window->ToPixels(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                               lpRect->bottom - lpRect->top);
    *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CDialog::EndDialog(int nResult) {
    if (!IsUiThread()) {
        CallOnUiThread([this, nResult]() -> LRESULT {
            EndDialog(nResult);
            return 0;
        });
        return;
    }
    if (m_pModal == nullptr)
        return;
    m_pModal->result = nResult;
    m_pModal->ended = true;
    if (m_pModal->loop != nullptr)
        m_pModal->loop->exit(nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
