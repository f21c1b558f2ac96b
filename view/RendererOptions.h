#pragma once

#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfold {

// Whether a renderer takes the view's options (progress lines, the picture stream): asked once
// per program file by rendering a scene of one pixel with them in a temporary folder; it takes
// them when it exits with 0 and, where a pattern is given, prints a line that matches it (its
// progress). An older renderer, or another one of the same toolchain, may refuse them, and a
// render must not fail for the view's sake.
class RendererOptions : public QObject {
    Q_OBJECT

public:
    explicit RendererOptions(QObject* parent = nullptr);

    // What is known: empty while the question is open or was never asked.
    std::optional<bool> accepts(const QString& program, const QStringList& words) const;
    // Asks, unless the answer is known or on its way; answered() follows.
    void ask(const QString& program, const QStringList& words, const QProcessEnvironment& env,
             const QString& pattern = {});

signals:
    void answered(const QString& program, const QStringList& words, bool accepted);

private:
    QString key(const QString& program, const QStringList& words) const;

    QHash<QString, bool> m_known;
    QHash<QString, bool> m_asked;
};

} // namespace lumenfold
