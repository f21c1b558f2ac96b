/*
 * Builds shell words: literal text in single quotes, variables in double quotes so their values
 * are not split.
 */
#include "ShellQuote.h"

namespace lumenfold::farm {

QString ShellQuote(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        // Closes the quotes, adds an escaped one and reopens: it's becomes 'it'\''s'.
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

} // namespace lumenfold::farm
