#pragma once

#include <QList>
#include <QString>

namespace lumenfold::farm {

// A word for a POSIX shell: the text in single quotes, each single quote written '\''. The shell
// reads it back as exactly that text, whatever it holds ($(...), ;, newlines, quotes).
QString ShellQuote(const QString& text);

// One piece of a shell word: outside text, or a reference to a shell variable of our own.
struct WordPart {
    QString text;
    bool variable = false; // text is a variable name, written "$name"
};

// The pieces as one shell word: text parts single-quoted, variables double-quoted, side by side.
QString ShellWord(const QList<WordPart>& parts);

} // namespace lumenfold::farm
