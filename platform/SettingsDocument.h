#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfold {

// Compares names of sections and values the way the settings file matches them: only the
// letters A to Z are folded to lower case.
bool settingsNamesEqual(QStringView a, QStringView b);

// Whether a name can stand in the settings file and be read back as the same name: a section
// name has no "]", line break or outer blanks; a value name has no "=" or line break and does
// not look like a section, a comment or a blank line.
bool isStorableSectionName(QStringView name);
bool isStorableValueName(QStringView name);

// Escaping of a value's text in the settings file: a backslash is written "\\", a line feed
// "\n" and a carriage return "\r"; nothing else is escaped.
QByteArray escapeSettingsText(const QString& text);
QString unescapeSettingsText(QByteArrayView raw);

// The settings file in memory: its lines kept as the bytes they were read as, so that whatever
// a reader does not understand (comments, garbage, lines without "=") is written back unchanged.
// Changes touch only the lines of the values they change.
class SettingsDocument {
public:
    static SettingsDocument parse(const QByteArray& bytes);
    QByteArray serialize() const;

    bool hasSection(const QString& section) const;
    // The text of the first value of that name in the section, or nothing.
    std::optional<QString> value(const QString& section, const QString& name) const;
    // All value texts of a section, in file order.
    QStringList sectionValues(const QString& section) const;

    // Replaces the text of an existing value in place (keeping its name's spelling), or appends a
    // new value to its section, creating the section at the end of the file when needed.
    void setValue(const QString& section, const QString& name, const QString& text);
    // Removes every block of the section with all of its lines.
    void eraseSection(const QString& section);

private:
    struct Line {
        QByteArray raw; // the line as read, without its LF
        enum Kind { Other, Section, Value } kind = Other;
        QString name;     // section name, or value name
        int section = -1; // index of the section header line this line belongs to
    };
    static Line parseLine(const QByteArray& raw, int currentSection, int index);
    int findValueLine(const QString& section, const QString& name) const;
    void reindex();

    QList<Line> m_lines;
    bool m_endsWithNewline = true;
};

} // namespace lumenfold
