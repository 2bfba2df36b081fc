#include "platform/ui/controls/Controls.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/QtGdi.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ControlWindows.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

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

    // The icon's image at the platform's icon size (32 by 32).
    void ShowIcon(HICON hIcon) {
        m_hIcon = hIcon;
        if (!m_pLabel)
            return;
        const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        m_pLabel->setPixmap(hIcon ? IconQIcon(hIcon).pixmap(QSize(cx, cy)) : QPixmap());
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

// The position is the truth; the QProgressBar is brought up to date by a short timer, and only
// when the filled width would change, because each of its repaints costs far more than a
// message.
class ProgressWindow : public Window {
public:
    explicit ProgressWindow(QProgressBar* pBar) : Window(pBar), m_pBar(pBar) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kRepaintIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, pBar, [this] { Push(); });
        Push();
    }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        switch (nMsg) {
        case PBM_SETRANGE32:
            return SetRange((int)wParam, (int)lParam);
        case PBM_SETRANGE:
            return SetRange((short)LOWORD(lParam), (short)HIWORD(lParam));
        case PBM_SETPOS:
            return SetPos((int)wParam);
        case PBM_DELTAPOS:
            return SetPos(m_nPos + (int)wParam);
        case PBM_SETSTEP: {
            const int previous = m_nStep;
            m_nStep = (int)wParam;
            return previous;
        }
        case PBM_STEPIT: {
            // Stepping past the end starts again at the bottom, as the platform's bar does.
            int next = m_nPos + m_nStep;
            if (next > m_nUpper)
                next = m_nLower + (next - m_nUpper);
            return SetPos(next);
        }
        case PBM_GETRANGE:
            if (lParam) {
                auto* range = reinterpret_cast<PBRANGE*>(lParam);
                range->iLow = m_nLower;
                range->iHigh = m_nUpper;
            }
            return wParam ? m_nLower : m_nUpper;
        case PBM_GETPOS:
            return m_nPos;
        case WM_SIZE:
            Push();
            return Window::Proc(nMsg, wParam, lParam);
        default:
            return Window::Proc(nMsg, wParam, lParam);
        }
    }

private:
    static constexpr int kRepaintIntervalMs = 16;

    LRESULT SetRange(int nLower, int nUpper) {
        const LRESULT previous = MAKELONG(m_nLower, m_nUpper);
        m_nLower = nLower;
        m_nUpper = nUpper;
        m_nPos = Clamp(m_nPos);
        Schedule();
        return previous;
    }

    LRESULT SetPos(int nPos) {
        const int previous = m_nPos;
        m_nPos = Clamp(nPos);
        Schedule();
        return previous;
    }

    int Clamp(int nPos) const {
        if (m_nUpper <= m_nLower)
            return m_nLower;
        return nPos < m_nLower ? m_nLower : nPos > m_nUpper ? m_nUpper : nPos;
    }

    // The filled width in pixels for the current position.
    int Fill() const {
        if (!m_pBar || m_nUpper <= m_nLower)
            return 0;
        const long long span = (long long)m_nUpper - m_nLower;
        return (int)(((long long)m_nPos - m_nLower) * m_pBar->width() / span);
    }

    void Schedule() {
        if (Fill() == m_nShownFill && m_bRangeShown)
            return;
        if (!m_timer.isActive())
            m_timer.start();
    }

    void Push() {
        if (!m_pBar)
            return;
        // QProgressBar animates a bar whose range is empty; the platform draws it empty.
        if (m_nUpper <= m_nLower) {
            m_pBar->setRange(0, 1);
            m_pBar->setValue(0);
        } else {
            m_pBar->setRange(m_nLower, m_nUpper);
            m_pBar->setValue(m_nPos);
        }
        m_nShownFill = Fill();
        m_bRangeShown = true;
    }

    QPointer<QProgressBar> m_pBar;
    // Not a child of the bar: the window and the widget may go in either order.
    QTimer m_timer;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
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
    auto* bar = new QProgressBar(params.parentWidget);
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

HICON CStatic::GetIcon() const {
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, STM_GETICON));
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
int CProgressCtrl::OffsetPos(int nPos) {
    return (int)Send(PBM_DELTAPOS, (WPARAM)nPos);
}
int CProgressCtrl::SetStep(int nStep) {
    return (int)Send(PBM_SETSTEP, (WPARAM)nStep);
}
int CProgressCtrl::StepIt() {
    return (int)Send(PBM_STEPIT);
}

void CProgressCtrl::SetRange(short nLower, short nUpper) {
    Send(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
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
