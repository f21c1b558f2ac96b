#include "ShellQuote.h"

namespace lumenfold::farm {

QString ShellQuote(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == u'\'')
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + u'\'';
}

QString ShellWord(const QList<WordPart>& parts) {
    QString out;
    for (const WordPart& part : parts)
        out += part.variable ? QStringLiteral("\"$%1\"").arg(part.text) : ShellQuote(part.text);
    return out.isEmpty() ? QStringLiteral("''") : out;
}

QString ShellCommand(const QStringList& words) {
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString& w : words)
        quoted.append(ShellQuote(w));
    return quoted.join(u' ');
}

} // namespace lumenfold::farm
