// What the desktop hears of a job: a desktop notification when a job that copied long enough
// ends while no window of the program is active, sent to a notification server of the test's
// own on the private session bus that dbus-run-session gives the test; the launcher's progress
// while the job copies, cleared at its end; the program's window brought to the front when the
// notification is activated. Without a session bus nothing is sent and nothing fails. The
// threshold (10 s in the program) is set by each test, and jobs are held at a piece through
// the commands' trace: no test waits for the clock.
#include "tests/support/CommandFixture.h"

#include "platform/ui/QtWindow.h"
#include "res/Resource.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QVariantMap>
#include <QWidget>

#include <condition_variable>
#include <mutex>

namespace orlemo::commands::test {
namespace {

// org.freedesktop.Notifications on a connection of its own: records each notification and each
// launcher update that the program sends.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Sent {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    struct Update {
        QString app;
        bool bVisible;
        double dProgress;
    };

    explicit FakeNotificationServer(bool bMarkup) : m_bMarkup(bMarkup) {}
    ~FakeNotificationServer() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("orlemo-test-server"));
    }
    bool Start() {
        if (!m_bus.isConnected())
            return false;
        m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                      QStringLiteral("Update"), this, SLOT(OnUpdate(QString, QVariantMap)));
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Says the user activated notification nId.
    void Activate(uint nId) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << nId << QStringLiteral("default");
        m_bus.send(signal);
    }

    std::vector<Sent> m_sent;
    std::vector<Update> m_updates;

public slots:
    QStringList GetCapabilities() {
        QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
        if (m_bMarkup)
            caps << QStringLiteral("body-markup");
        return caps;
    }
    uint Notify(const QString& app, uint /*replaces*/, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int /*timeout*/) {
        m_sent.push_back(Sent{app, icon, summary, body, actions, hints});
        return (uint)m_sent.size();
    }
    void CloseNotification(uint) {}

private slots:
    void OnUpdate(const QString& app, const QVariantMap& properties) {
        m_updates.push_back(Update{app, properties.value("progress-visible").toBool(),
                                   properties.value("progress").toDouble()});
    }

private:
    bool m_bMarkup;
    QDBusConnection m_bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "orlemo-test-server");
};

class NotifyTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        MakeFolder("C:\\data");
        m_bytes = MakeBytes(64 * 1024);
        WriteFile("C:\\data\\src.bin", m_bytes);
        WriteFile("C:\\data\\a<&>.bin", m_bytes);
        MakeArchive("C:\\data\\src.zg", "C:\\data\\src.bin", m_bytes);
    }
    // Another program's window, active, as when the user went on working elsewhere.
    void ActivateOtherWindow() {
        m_other.setWindowTitle("another program");
        m_other.resize(200, 100);
        m_other.show();
        m_other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_other));
    }
    void ActivateOrlemo() {
        QWidget* pWindow = m_pDlg->m_hWnd->Widget();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
    }
    void Run(bool bCompress, const char* source, const char* target) {
        AnswerSaveWith(target);
        ShowFolder("C:\\data");
        SelectRow(source);
        Command(bCompress ? IDC_COMPRESS : IDC_DECOMPRESS);
        WaitForJobs();
    }
    // Lets the bus deliver what is on its way.
    void Settle() {
        WaitUntil([] { return false; }, 200);
    }

    std::string m_bytes;
    QWidget m_other;
};

struct EndCase {
    const char* name;
    bool bCompress;
    const char* source;
    const char* target;
    bool bMarkup;        // the server reads markup in the body
    bool bOtherActive;   // another program's window is active when the job ends
    DWORD dwAfterMs;     // the dialog's threshold
    const char* summary; // nullptr: nothing is sent
    const char* body;
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

const EndCase kEndCases[] = {
    {"a compress ends while another window is active", true, "src.bin", "C:\\data\\new.zg", false,
     true, 0, "压缩完成", "new.zg"},
    {"a decompress ends while another window is active", false, "src.zg", "C:\\data\\out.bin",
     false, true, 0, "解压完成", "out.bin"},
    {"markup characters are escaped for a server that reads markup", true, "a<&>.bin",
     "C:\\data\\a<&>.zg", true, true, 0, "压缩完成", "a&lt;&amp;&gt;.zg"},
    {"markup characters stay for a server that does not", true, "a<&>.bin", "C:\\data\\a<&>.zg",
     false, true, 0, "压缩完成", "a<&>.zg"},
    {"a job that ends while Orlemo is active", true, "src.bin", "C:\\data\\new.zg", false, false, 0,
     nullptr, nullptr},
    {"a job shorter than the threshold", true, "src.bin", "C:\\data\\new.zg", false, true,
     3600 * 1000, nullptr, nullptr},
};

class NotifyEndTest : public NotifyTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(NotifyEndTest, ALongJobThatEndsUnwatchedIsNotified) {
    const EndCase& c = GetParam();
    FakeNotificationServer server(c.bMarkup);
    ASSERT_TRUE(server.Start()) << "no session bus: run under dbus-run-session";
    CMainDlg dlg;
    dlg.m_dwNotifyAfterMs = c.dwAfterMs;
    RunInDialog(dlg, [&] {
        if (c.bOtherActive)
            ActivateOtherWindow();
        else
            ActivateOrlemo();
        Run(c.bCompress, c.source, c.target);
        if (c.summary != nullptr) {
            ASSERT_TRUE(WaitUntil([&] { return !server.m_sent.empty(); }, 10000));
        }
        Settle();
        if (c.summary == nullptr) {
            EXPECT_TRUE(server.m_sent.empty()) << server.m_sent.front().summary.toStdString();
            return;
        }
        ASSERT_EQ(server.m_sent.size(), 1u);
        const FakeNotificationServer::Sent& sent = server.m_sent[0];
        EXPECT_EQ(sent.summary.toStdString(), c.summary);
        EXPECT_EQ(sent.body.toStdString(), c.body);
        EXPECT_EQ(sent.app, QString("Orlemo"));
        EXPECT_EQ(sent.icon, QString("orlemo"));
        EXPECT_EQ(sent.hints.value("desktop-entry").toString(), QString("orlemo"));
        EXPECT_TRUE(sent.actions.contains("default"));
    });
    EXPECT_TRUE(m_responder.BoxTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, NotifyEndTest, ::testing::ValuesIn(kEndCases),
                         orlemo::test::RowName());

// A failure after the copy began says so, with the message the window shows; a job stopped by
// "取消" is the user's own doing and says nothing.
TEST_F(NotifyTest, AFailureIsNotifiedWithItsMessageAndAStopIsNot) {
    FakeNotificationServer server(false);
    ASSERT_TRUE(server.Start()) << "no session bus: run under dbus-run-session";
    CMainDlg dlg;
    dlg.m_dwNotifyAfterMs = 0;
    RunInDialog(dlg, [&] {
        ActivateOtherWindow();
        {
            PieceHold hold(m_trace, 8);
            AnswerSaveWith("C:\\data\\new.zg");
            ShowFolder("C:\\data");
            SelectRow("src.bin");
            Command(IDC_COMPRESS);
            ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
            // The source grows while it is compressed: the job fails after its copy.
            WriteFile("C:\\data\\src.bin", m_bytes + "more");
            hold.Release();
            WaitForJobs();
        }
        ASSERT_TRUE(WaitUntil([&] { return !server.m_sent.empty(); }, 10000));
        ASSERT_EQ(m_responder.BoxTexts().size(), 1u);
        EXPECT_EQ(server.m_sent[0].summary, QString("压缩失败"));
        EXPECT_EQ(server.m_sent[0].body.toStdString(), m_responder.BoxTexts()[0]);

        PieceHold hold(m_trace, 8);
        AnswerSaveWith("C:\\data\\new.zg");
        ShowFolder("C:\\data");
        SelectRow("src.zg");
        Command(IDC_DECOMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        Command(IDC_CANCEL_JOB);
        hold.Release();
        WaitForJobs();
        Settle();
        EXPECT_EQ(server.m_sent.size(), 1u);
    });
}

// While a job copies, the launcher shows its progress; at its end the progress goes away.
TEST_F(NotifyTest, TheLauncherShowsTheJobsProgressUntilItEnds) {
    FakeNotificationServer server(false);
    ASSERT_TRUE(server.Start()) << "no session bus: run under dbus-run-session";
    RunInDialog([&] {
        PieceHold hold(m_trace, 32);
        AnswerSaveWith("C:\\data\\new.zg");
        ShowFolder("C:\\data");
        SelectRow("src.bin");
        Command(IDC_COMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }));
        ASSERT_TRUE(WaitUntil(
            [&] { return !server.m_updates.empty() && server.m_updates.back().bVisible; }));
        const auto& held = server.m_updates.back();
        EXPECT_EQ(held.app, QString("application://orlemo.desktop"));
        EXPECT_DOUBLE_EQ(held.dProgress, 0.5);
        hold.Release();
        WaitForJobs();
        ASSERT_TRUE(WaitUntil([&] { return !server.m_updates.back().bVisible; }));
        EXPECT_EQ(server.m_updates.back().app, QString("application://orlemo.desktop"));
    });
}

// Activating the notification brings the window to the front.
TEST_F(NotifyTest, ActivatingTheNotificationBringsTheWindowToTheFront) {
    FakeNotificationServer server(false);
    ASSERT_TRUE(server.Start()) << "no session bus: run under dbus-run-session";
    CMainDlg dlg;
    dlg.m_dwNotifyAfterMs = 0;
    RunInDialog(dlg, [&] {
        ActivateOtherWindow();
        Run(true, "src.bin", "C:\\data\\new.zg");
        ASSERT_TRUE(WaitUntil([&] { return !server.m_sent.empty(); }, 10000));
        QWidget* pWindow = m_pDlg->m_hWnd->Widget();
        EXPECT_NE(QApplication::activeWindow(), pWindow);
        server.Activate(1);
        EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == pWindow; }, 10000));
    });
}

// Without a session bus (CTest runs this case with none) a long job ends as it always does: no
// error, no message.
TEST_F(NotifyTest, WithoutABusNothingIsSentAndNothingFails) {
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there";
    CMainDlg dlg;
    dlg.m_dwNotifyAfterMs = 0;
    RunInDialog(dlg, [&] {
        ActivateOtherWindow();
        Run(true, "src.bin", "C:\\data\\new.zg");
        EXPECT_FALSE(orlemo::ui::ShowDesktopNotification(m_pDlg->m_hWnd, "x", "y"));
        EXPECT_FALSE(orlemo::ui::SetLauncherProgress(5));
    });
    EXPECT_TRUE(Exists("C:\\data\\new.zg"));
    EXPECT_TRUE(m_responder.BoxTexts().empty());
}

} // namespace
} // namespace orlemo::commands::test

#include "NotifyTest.moc"
