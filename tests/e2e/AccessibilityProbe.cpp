#include "AccessibilityProbe.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <csignal>

namespace {

struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& arg, const AccessibleRef& ref) {
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, AccessibleRef& ref) {
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int kMaxDepth = 8;
constexpr int kMaxNodes = 3000;

} // namespace

Q_DECLARE_METATYPE(AccessibleRef)

AccessibilityProbe::AccessibilityProbe() {
    qDBusRegisterMetaType<AccessibleRef>();
    qDBusRegisterMetaType<QList<AccessibleRef>>();
}

AccessibilityProbe::~AccessibilityProbe() {
    // The accessibility bus launcher was started by our session bus but outlives it: end it.
    if (m_session) {
        QDBusInterface dbus(QStringLiteral("org.freedesktop.DBus"),
                            QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus"), *m_session);
        const QDBusReply<uint> launcher =
            dbus.call(QStringLiteral("GetConnectionUnixProcessID"), QStringLiteral("org.a11y.Bus"));
        if (launcher.isValid() && launcher.value() > 1)
            ::kill(pid_t(launcher.value()), SIGTERM);
    }
    if (m_a11y)
        QDBusConnection::disconnectFromBus(m_a11y->name());
    if (m_session)
        QDBusConnection::disconnectFromBus(m_session->name());
    m_a11y.reset();
    m_session.reset();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

bool AccessibilityProbe::start(QString* why) {
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000)) {
        *why = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(int(deadline.remainingTime()));
    m_sessionAddress = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
    if (m_sessionAddress.isEmpty()) {
        *why = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_session = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_sessionAddress, QStringLiteral("probe-session")));
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.a11y.Bus"), *m_session);
    const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
    if (!address.isValid()) {
        *why = QStringLiteral("no accessibility bus: ") + address.error().message();
        return false;
    }
    m_a11y = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), QStringLiteral("probe-a11y")));
    if (!m_a11y->isConnected()) {
        *why = QStringLiteral("cannot connect to the accessibility bus");
        return false;
    }
    return true;
}

QProcessEnvironment AccessibilityProbe::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return env;
}

QString AccessibilityProbe::serviceOf(qint64 pid) {
    QDBusInterface dbus(QStringLiteral("org.freedesktop.DBus"),
                        QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"), *m_a11y);
    const QDBusReply<QStringList> names = dbus.call(QStringLiteral("ListNames"));
    for (const QString& name : names.value()) {
        if (!name.startsWith(u':'))
            continue;
        const QDBusReply<uint> owner =
            dbus.call(QStringLiteral("GetConnectionUnixProcessID"), name);
        if (owner.isValid() && qint64(owner.value()) == pid)
            return name;
    }
    return {};
}

QList<AccessibilityProbe::Node> AccessibilityProbe::tree(qint64 pid) {
    QList<Node> nodes;
    const QString service = serviceOf(pid);
    if (service.isEmpty())
        return nodes;
    struct Pending {
        QString path;
        int depth;
        qsizetype parent;
    };
    QList<Pending> pending{{kRoot, 0, -1}};
    while (!pending.isEmpty() && nodes.size() < kMaxNodes) {
        const Pending at = pending.takeFirst();
        QDBusInterface accessible(service, at.path, kAccessible, *m_a11y);
        QDBusInterface properties(service, at.path,
                                  QStringLiteral("org.freedesktop.DBus.Properties"), *m_a11y);
        const QDBusReply<QDBusVariant> name =
            properties.call(QStringLiteral("Get"), kAccessible, QStringLiteral("Name"));
        const QDBusReply<QString> role = accessible.call(QStringLiteral("GetRoleName"));
        if (!name.isValid() || !role.isValid())
            continue;
        const qsizetype index = nodes.size();
        nodes.append({role.value(), name.value().variant().toString(), at.depth, at.parent, at.path});
        if (at.depth >= kMaxDepth)
            continue;
        const QDBusMessage reply = accessible.call(QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QList<AccessibleRef> children;
        reply.arguments().first().value<QDBusArgument>() >> children;
        for (const AccessibleRef& child : children)
            pending.append({child.path.path(), at.depth + 1, index});
    }
    return nodes;
}

QStringList AccessibilityProbe::documentCaptions(qint64 pid) {
    const QList<Node> nodes = tree(pid);
    QStringList captions;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (nodes[i].role != QStringLiteral("layered pane") ||
            nodes[i].name != QStringLiteral("Documents"))
            continue;
        for (const Node& node : nodes) {
            if (node.parent == i && node.role == QStringLiteral("frame"))
                captions << node.name;
        }
    }
    return captions;
}

bool AccessibilityProbe::doAction(qint64 pid, const Node& node) {
    QDBusInterface action(serviceOf(pid), node.path, QStringLiteral("org.a11y.atspi.Action"), *m_a11y);
    const QDBusReply<bool> done = action.call(QStringLiteral("DoAction"), 0);
    return done.isValid() && done.value();
}

QRect AccessibilityProbe::screenExtents(qint64 pid, const Node& node) {
    QDBusInterface component(serviceOf(pid), node.path, QStringLiteral("org.a11y.atspi.Component"),
                             *m_a11y);
    const QDBusMessage reply = component.call(QStringLiteral("GetExtents"), uint(0)); // screen
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}
