/*
 * Talks to the desktop over the session bus: it shows notifications, reports progress to the
 * launcher, and finds the active window's handle. A notification takes two asynchronous calls, one
 * for the server's capabilities and one that sends the text in the form the server can show. The
 * id in the second reply is stored with the window, so that a later click signal can bring that
 * window to the front. Progress is a one-way signal and keeps no state here.
 */
#include "platform/ui/DesktopNotify.h"

#include "platform/ui/QtWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <map>

namespace orlemo::ui {

const char* const kDesktopEntryId = "orlemo.desktop";
const char* const kLauncherObjectPath = "/org/orlemo/orlemo/LauncherEntry";

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// The desktop entry's name without ".desktop", as the notification hint wants it.
const char kDesktopEntryName[] = "orlemo";

QString FromUtf8(LPCTSTR psz) {
    return QString::fromUtf8(psz != nullptr ? psz : "");
}

// The notifications this program has open, by the server's id, and the window each brings to
// the front. Listens to the server's signals once the first notification is sent.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& Instance() {
        // Created on first use as a child of qApp, so the application object must exist before the
        // first notification.
        static auto* center = new NotificationCenter(qApp);
        return *center;
    }

    // True means only that the bus was connected and the first question went out. Whether a
    // notification appears is decided later in the callbacks and is not reported back.
    bool Send(HWND hWnd, const QString& summary, const QString& body) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        Listen(bus);
        // The window may be destroyed while the replies are pending; the QPointer then turns null
        // instead of dangling. A handle that is not live starts out as null, and the notification
        // is still sent.
        QPointer<QWidget> window = Window::IsLive(hWnd) ? hWnd->Widget() : nullptr;
        // Markup in the body is read only by servers that say so; the others show it as it is.
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, window, summary, body] {
                    // The watcher is emitting its own signal here, so it may only be deleted once
                    // control is back in the event loop.
                    watcher->deleteLater();
                    QDBusPendingReply<QStringList> caps = *watcher;
                    // No server answers: nothing to show, and nothing to say about it.
                    if (caps.isError())
                        return;
                    Notify(window, summary,
                           caps.value().contains(QStringLiteral("body-markup"))
                               ? body.toHtmlEscaped()
                               : body);
                });
        return true;
    }

private slots:
    void OnActionInvoked(uint nId, const QString& action) {
        auto it = m_windows.find(nId);
        // Ids missing from the map belong to no window known here, for example another program's
        // notification. "default" is the action key that Notify registers.
        if (it == m_windows.end() || action != QLatin1String("default"))
            return;
        if (QWidget* w = it->second.data()) {
            // Raising alone would leave a minimized window minimized, so it is restored first.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        }
    }
    // Forgetting the id keeps the map from growing and stops a later notification with the same id
    // from reaching the old window.
    void OnClosed(uint nId, uint /*nReason*/) { m_windows.erase(nId); }

private:
    using QObject::QObject;

    void Listen(QDBusConnection& bus) {
        if (m_bListening)
            return;
        // Set at the first Send and not cleared, so the signals are subscribed to once. The slots'
        // parameter types must keep matching the signals' D-Bus types, or Qt does not deliver
        // them.
        m_bListening = true;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnClosed(uint, uint)));
    }

    void Notify(const QPointer<QWidget>& window, const QString& summary, const QString& body) {
        // The argument types count as much as their order: 0u must go out unsigned (a new
        // notification, replacing none) and -1 signed (the server picks the timeout). The actions
        // list holds pairs of key and label.
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntryName));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
        call << QStringLiteral("Orlemo") << 0u << QString::fromLatin1(kDesktopEntryName) << summary
             << body << QStringList{QStringLiteral("default"), QStringLiteral("显示 Orlemo")}
             << hints << -1;
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, window] {
            watcher->deleteLater();
            QDBusPendingReply<uint> id = *watcher;
            // The id exists only from this reply on. A failed call or a window that has gone
            // meanwhile leaves no entry, and a click then does nothing.
            if (!id.isError() && !window.isNull())
                m_windows[id.value()] = window;
        });
    }

    bool m_bListening = false;
    // Entries stay until the server reports the notification closed, so a pointer in here can be
    // null and is checked before use.
    std::map<uint, QPointer<QWidget>> m_windows;
};

} // namespace

BOOL ShowDesktopNotification(HWND hWnd, LPCTSTR pszSummary, LPCTSTR pszBody) {
    return NotificationCenter::Instance().Send(hWnd, FromUtf8(pszSummary), FromUtf8(pszBody))
               ? TRUE
               : FALSE;
}

// A negative nPercent hides the bar. Otherwise the value is sent as a fraction capped at 1: 42
// gives 0.42 and 250 gives 1.0. TRUE says that the signal was queued, not that a launcher showed
// it.
BOOL SetLauncherProgress(int nPercent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return FALSE;
    QDBusMessage update = QDBusMessage::createSignal(
        QString::fromLatin1(kLauncherObjectPath),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), nPercent >= 0);
    properties.insert(QStringLiteral("progress"),
                      nPercent >= 0 ? qMin(nPercent, 100) / 100.0 : 0.0);
    // The launcher finds the program by this URI, so the id must be the full desktop file name,
    // with its suffix.
    update << QStringLiteral("application://") + QString::fromLatin1(kDesktopEntryId) << properties;
    return bus.send(update) ? TRUE : FALSE;
}

} // namespace orlemo::ui

// Null when none of this application's windows is active, or when neither the active widget nor a
// parent of it belongs to a Window.
HWND GetActiveWindow() {
    QWidget* w = QApplication::activeWindow();
    return w != nullptr ? orlemo::ui::Window::FromWidget(w) : nullptr;
}

#include "QtDesktopNotify.moc"
