#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <memory>

// Reads a running program's user interface the way a screen reader does: through AT-SPI on a
// private D-Bus session bus of its own (dbus-daemon, at-spi2-core), so that a test can see the
// document windows of the real program.
class AccessibilityProbe {
public:
    struct Node {
        QString role;
        QString name;
        int depth;
        qsizetype parent; // index in the tree, -1 for the root
        QString path;     // the object's path on the accessibility bus
    };

    AccessibilityProbe();
    ~AccessibilityProbe();

    // False when the session bus or the accessibility bus could not be started.
    bool start(QString* why);
    // The environment for programs to be read: the private session bus, accessibility on.
    QProcessEnvironment environment() const;
    // The accessible tree of the program with this process id (empty while it has not shown up
    // on the accessibility bus yet).
    QList<Node> tree(qint64 pid);
    // The captions of the document windows: the frames inside the "Documents" pane.
    QStringList documentCaptions(qint64 pid);
    // Performs the first action of a node of tree(pid) (a button's press); false when it cannot.
    bool doAction(qint64 pid, const Node& node);
    // Where a node of tree(pid) is on the screen; empty when it is not known.
    QRect screenExtents(qint64 pid, const Node& node);

private:
    QString serviceOf(qint64 pid);

    QProcess m_bus;
    QString m_sessionAddress;
    std::unique_ptr<QDBusConnection> m_session;
    std::unique_ptr<QDBusConnection> m_a11y;
};
