#include "platform/ui/controls/Controls.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/QtGdi.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ControlWindows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

namespace orlemo::ui {

namespace {

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), (qsizetype)s.size());
}

// ---- Button

class ButtonWindow : public Window {
public:
    explicit ButtonWindow(QPushButton* pButton) : Window(pButton), m_pButton(pButton) {
        m_clicked = QObject::connect(pButton, &QPushButton::clicked, pButton,
                                     [this] { NotifyParentCommand(BN_CLICKED); });
    }
    ~ButtonWindow() override {
        if (m_pButton)
            QObject::disconnect(m_clicked);
    }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        if (nMsg == BM_CLICK && m_pButton) {
            m_pButton->click();
            return 0;
        }
        return Window::Proc(nMsg, wParam, lParam);
    }

    std::string Text() const override { return m_text; }
    void SetText(const std::string& text) override {
        m_text = text;
        if (m_pButton)
            m_pButton->setText(FromUtf8(text));
    }

private:
    QPointer<QPushButton> m_pButton;
    QMetaObject::Connection m_clicked;
    std::string m_text;
};

// ---- Static

// The text a static shows: "&x" marks the mnemonic x (shown plain), "&&" is one "&".
QString WithoutPrefix(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

class StaticWindow : public Window {
public:
    StaticWindow(QLabel* pLabel, DWORD dwStyle)
        : Window(pLabel), m_pLabel(pLabel), m_dwStyle(dwStyle) {}

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        switch (nMsg) {
        case STM_SETICON: {
            HICON previous = m_hIcon;
            ShowIcon(reinterpret_cast<HICON>(wParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(m_hIcon);
        default:
            return Window::Proc(nMsg, wParam, lParam);
        }
    }

    // The icon's image at the platform's icon size (32 by 32), drawn from the icon's image
    // of as many pixels as the screen gives those 32 (64 at scale factor 2).
    void ShowIcon(HICON hIcon) {
        m_hIcon = hIcon;
        if (!m_pLabel)
            return;
        const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        m_pLabel->setPixmap(
            hIcon ? IconQIcon(hIcon).pixmap(QSize(cx, cy), m_pLabel->devicePixelRatioF())
                  : QPixmap());
    }

    std::string Text() const override { return m_text; }
    void SetText(const std::string& text) override {
        m_text = text;
        if (!m_pLabel)
            return;
        if ((m_dwStyle & SS_TYPEMASK) == SS_ICON) {
            // "#128" names icon 128 of the program's resources.
            if (text.size() > 1 && text[0] == '#')
                ShowIcon(LoadIcon(nullptr, MAKEINTRESOURCE(std::atoi(text.c_str() + 1))));
            return;
        }
        const QString q = FromUtf8(text);
        m_pLabel->setText((m_dwStyle & SS_NOPREFIX) ? q : WithoutPrefix(q));
    }

private:
    QPointer<QLabel> m_pLabel;
    DWORD m_dwStyle;
    std::string m_text;
    HICON m_hIcon = nullptr;
};

// ---- Progress bar

// The bar's widget; its screen reader interface gives the percentage as the bar's value.
class ProgressBarWidget : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // The shown position in percent of the shown range; 0 for an empty range.
    int Percent() const {
        const long long span = (long long)maximum() - minimum();
        return span > 0 ? (int)(((long long)value() - minimum()) * 100 / span) : 0;
    }
    // The platform's text as it is: QProgressBar would read "%p", "%v" and "%m" in its format
    // as numbers, and it has no escape for a plain '%'.
    QString text() const override { return format(); }
};

class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(ProgressBarWidget* pBar)
        : QAccessibleWidget(pBar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(Bar()->Percent()) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Bar()->Percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    ProgressBarWidget* Bar() const { return static_cast<ProgressBarWidget*>(widget()); }
};

QAccessibleInterface* ProgressBarAccessibleFactory(const QString&, QObject* object) {
    auto* bar = dynamic_cast<ProgressBarWidget*>(object);
    return bar != nullptr ? new ProgressBarAccessible(bar) : nullptr;
}

// The range and the position are the truth; the QProgressBar is brought up to date by a short
// timer, and only when the filled width would change, because each of its repaints costs far
// more than a message. A worker's PBM_SETPOS, PBM_SETRANGE32, PBM_SETRANGE, PBM_GETPOS and
// PBM_GETRANGE are taken on the worker's own thread: the values sit under a small lock, and the
// first change after a repaint queues one call that starts the timer on the UI thread, so that
// a stream of positions costs the worker a lock each and the UI thread a repaint per frame.
class ProgressWindow : public Window {
public:
    explicit ProgressWindow(QProgressBar* pBar) : Window(pBar), m_pBar(pBar) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kRepaintIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, pBar, [this] { Repaint(); });
        Push();
        OpenToSenders();
    }
    ~ProgressWindow() override { CloseToSenders(); }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = 0;
        if (Take(nMsg, wParam, lParam, &result)) {
            if (nMsg != PBM_GETPOS && nMsg != PBM_GETRANGE)
                Schedule();
            return result;
        }
        switch (nMsg) {
        case PBM_DELTAPOS: {
            std::lock_guard<std::mutex> lock(m_mutex);
            result = SetPosLocked(m_nPos + (int)wParam);
            break;
        }
        case PBM_SETSTEP: {
            std::lock_guard<std::mutex> lock(m_mutex);
            const int previous = m_nStep;
            m_nStep = (int)wParam;
            return previous;
        }
        case PBM_STEPIT: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stepping past the end starts again at the bottom, as the platform's bar does.
            int next = m_nPos + m_nStep;
            if (next > m_nUpper)
                next = m_nLower + (next - m_nUpper);
            result = SetPosLocked(next);
            break;
        }
        case WM_SIZE:
            Push();
            return Window::Proc(nMsg, wParam, lParam);
        default:
            return Window::Proc(nMsg, wParam, lParam);
        }
        Schedule();
        return result;
    }

    bool TryProcOnSender(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        if (!Take(nMsg, wParam, lParam, pResult))
            return false;
        if (nMsg != PBM_GETPOS && nMsg != PBM_GETRANGE && !m_bRepaintQueued.exchange(true)) {
            // The timer's start slot, queued for the UI thread. Called by name, so that the
            // queued call carries nothing of ours: Qt orders its hand-off with a lock of its own.
            // A start that finds the timer running restarts it, once per round at most.
            QMetaObject::invokeMethod(&m_timer, "start", Qt::QueuedConnection);
        }
        return true;
    }

    // The text drawn on the bar (the platform's bar has none): shown while it is not empty.
    // UI thread.
    std::string Text() const override { return m_text; }
    void SetText(const std::string& text) override {
        m_text = text;
        if (!m_pBar)
            return;
        m_pBar->setFormat(FromUtf8(text));
        m_pBar->setTextVisible(!text.empty());
        // A screen reader reads the value as a percentage only; the time left is in the text.
        // Qt announces each new description.
        m_pBar->setAccessibleDescription(FromUtf8(text));
    }

    // CProgressCtrl has no handlers of its own: binding one changes no message.
    bool ObjectLeavesSenderMessages(const CWnd& object) const override {
        return typeid(object) == typeid(CProgressCtrl) ||
               Window::ObjectLeavesSenderMessages(object);
    }

private:
    static constexpr int kRepaintIntervalMs = 16;

    // The messages both threads take. Any thread.
    bool Take(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (nMsg) {
        case PBM_SETRANGE32:
            *pResult = SetRangeLocked((int)wParam, (int)lParam);
            return true;
        case PBM_SETRANGE:
            *pResult = SetRangeLocked((short)LOWORD(lParam), (short)HIWORD(lParam));
            return true;
        case PBM_SETPOS:
            *pResult = SetPosLocked((int)wParam);
            return true;
        case PBM_GETRANGE:
            if (lParam) {
                auto* range = reinterpret_cast<PBRANGE*>(lParam);
                range->iLow = m_nLower;
                range->iHigh = m_nUpper;
            }
            *pResult = wParam ? m_nLower : m_nUpper;
            return true;
        case PBM_GETPOS:
            *pResult = m_nPos;
            return true;
        default:
            return false;
        }
    }

    LRESULT SetRangeLocked(int nLower, int nUpper) {
        const LRESULT previous = MAKELONG(m_nLower, m_nUpper);
        m_nLower = nLower;
        m_nUpper = nUpper;
        m_nPos = ClampLocked(m_nPos);
        return previous;
    }

    LRESULT SetPosLocked(int nPos) {
        const int previous = m_nPos;
        m_nPos = ClampLocked(nPos);
        return previous;
    }

    int ClampLocked(int nPos) const {
        if (m_nUpper <= m_nLower)
            return m_nLower;
        return nPos < m_nLower ? m_nLower : nPos > m_nUpper ? m_nUpper : nPos;
    }

    struct Values {
        int lower, upper, pos;
    };
    Values Read() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Values{m_nLower, m_nUpper, m_nPos};
    }

    // The filled width in pixels for v. UI thread.
    int Fill(const Values& v) const {
        if (!m_pBar || v.upper <= v.lower)
            return 0;
        const long long span = (long long)v.upper - v.lower;
        return (int)(((long long)v.pos - v.lower) * m_pBar->width() / span);
    }

    // UI thread.
    void Schedule() {
        if (m_timer.isActive() || (Fill(Read()) == m_nShownFill && m_bRangeShown))
            return;
        m_timer.start();
    }

    // The timer's end, UI thread: the changes that come after this queue the next repaint.
    void Repaint() {
        m_bRepaintQueued.store(false);
        if (Fill(Read()) != m_nShownFill || !m_bRangeShown)
            Push();
    }

    // UI thread.
    void Push() {
        if (!m_pBar)
            return;
        const Values v = Read();
        // QProgressBar animates a bar whose range is empty; the platform draws it empty.
        if (v.upper <= v.lower) {
            m_pBar->setRange(0, 1);
            m_pBar->setValue(0);
        } else {
            m_pBar->setRange(v.lower, v.upper);
            m_pBar->setValue(v.pos);
        }
        m_nShownFill = Fill(v);
        m_bRangeShown = true;
    }

    QPointer<QProgressBar> m_pBar;
    std::string m_text;
    // Not a child of the bar: the window and the widget may go in either order.
    QTimer m_timer;
    mutable std::mutex m_mutex;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
    // Set from a sender's change until the timer's next end.
    std::atomic<bool> m_bRepaintQueued{false};
    // UI thread.
    int m_nShownFill = -1;
    bool m_bRangeShown = false;
};

} // namespace

std::unique_ptr<Window> CreateButtonWindow(const ControlCreateParams& params) {
    auto* button = new QPushButton(params.parentWidget);
    const DWORD dwStyle = params.item ? params.item->style : 0;
    button->setDefault((dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    auto window = std::make_unique<ButtonWindow>(button);
    if (params.item && params.item->text)
        window->SetText(params.item->text);
    return window;
}

std::unique_ptr<Window> CreateStaticWindow(const ControlCreateParams& params) {
    auto* label = new QLabel(params.parentWidget);
    const DWORD dwStyle = params.item ? params.item->style : 0;
    switch (dwStyle & SS_TYPEMASK) {
    case SS_CENTER:
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        break;
    case SS_RIGHT:
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        break;
    default:
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        break;
    }
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap((dwStyle & SS_TYPEMASK) <= SS_RIGHT);
    auto window = std::make_unique<StaticWindow>(label, dwStyle);
    if (params.item && params.item->text)
        window->SetText(params.item->text);
    return window;
}

std::unique_ptr<Window> CreateProgressWindow(const ControlCreateParams& params) {
    static bool s_bAccessible = false;
    if (!s_bAccessible) {
        QAccessible::installFactory(&ProgressBarAccessibleFactory);
        s_bAccessible = true;
    }
    auto* bar = new ProgressBarWidget(params.parentWidget);
    bar->setTextVisible(false);
    const DWORD dwStyle = params.item ? params.item->style : 0;
    if (dwStyle & PBS_VERTICAL)
        bar->setOrientation(Qt::Vertical);
    return std::make_unique<ProgressWindow>(bar);
}

void RegisterControlClasses() {
    RegisterControlClass("button", &CreateButtonWindow);
    RegisterControlClass("static", &CreateStaticWindow);
    RegisterControlClass("SysListView32", &CreateListCtrlWindow);
    RegisterControlClass("ComboBoxEx32", &CreateComboBoxExWindow);
    RegisterControlClass("msctls_progress32", &CreateProgressWindow);
}

} // namespace orlemo::ui

HICON CStatic::SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_SETICON, (WPARAM)hIcon));
}

LRESULT CProgressCtrl::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, msg, wParam, lParam);
}

int CProgressCtrl::SetPos(int nPos) {
    return (int)Send(PBM_SETPOS, (WPARAM)nPos);
}
int CProgressCtrl::GetPos() const {
    return (int)Send(PBM_GETPOS);
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    Send(PBM_SETRANGE32, (WPARAM)nLower, (LPARAM)nUpper);
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    PBRANGE range{};
    Send(PBM_GETRANGE, TRUE, (LPARAM)&range);
    nLower = range.iLow;
    nUpper = range.iHigh;
}
