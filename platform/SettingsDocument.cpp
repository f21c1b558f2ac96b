#include "SettingsDocument.h"

namespace lumenfold {

namespace {

char16_t foldAsciiUpper(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

QByteArrayView withoutTrailingCr(QByteArrayView raw) {
    return raw.endsWith('\r') ? raw.chopped(1) : raw;
}

} // namespace

bool isStorableSectionName(QStringView name) {
    if (name.trimmed().isEmpty() || name.trimmed().size() != name.size())
        return false;
    return !name.contains(u']') && !name.contains(u'\n') && !name.contains(u'\r');
}

bool isStorableValueName(QStringView name) {
    const QStringView trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'[') || trimmed.startsWith(u';') ||
        trimmed.startsWith(u'#'))
        return false;
    return !name.contains(u'=') && !name.contains(u'\n') && !name.contains(u'\r');
}

bool settingsNamesEqual(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAsciiUpper(a[i].unicode()) != foldAsciiUpper(b[i].unicode()))
            return false;
    }
    return true;
}

QByteArray escapeSettingsText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeSettingsText(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '\\' || next == 'n' || next == 'r') {
                out += next == '\\' ? '\\' : next == 'n' ? '\n' : '\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

SettingsDocument::Line SettingsDocument::parseLine(const QByteArray& raw, int currentSection,
                                                   int index) {
    Line line;
    line.raw = raw;
    QByteArrayView content = withoutTrailingCr(raw);
    // A byte order mark that an editor put at the start of the file is not part of the first name.
    if (index == 0 && content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    const QByteArrayView trimmed = content.trimmed();
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        line.kind = Line::Section;
        line.name = QString::fromUtf8(trimmed.sliced(1, trimmed.size() - 2));
        line.section = index;
        return line;
    }
    line.section = currentSection;
    if (trimmed.startsWith(';') || trimmed.startsWith('#') || currentSection < 0)
        return line;
    const qsizetype eq = content.indexOf('=');
    if (eq <= 0)
        return line;
    line.kind = Line::Value;
    line.name = QString::fromUtf8(content.first(eq));
    return line;
}

SettingsDocument SettingsDocument::parse(const QByteArray& bytes) {
    SettingsDocument doc;
    if (bytes.isEmpty())
        return doc;
    doc.m_endsWithNewline = bytes.endsWith('\n');
    int currentSection = -1;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const int index = int(doc.m_lines.size());
        Line line = parseLine(bytes.sliced(start, end - start), currentSection, index);
        if (line.kind == Line::Section)
            currentSection = index;
        doc.m_lines.append(std::move(line));
        start = end + 1;
    }
    return doc;
}

QByteArray SettingsDocument::serialize() const {
    QByteArray out;
    qsizetype size = 0;
    for (const Line& line : m_lines)
        size += line.raw.size() + 1;
    out.reserve(size);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i].raw;
        if (i + 1 < m_lines.size() || m_endsWithNewline)
            out += '\n';
    }
    return out;
}

bool SettingsDocument::hasSection(const QString& section) const {
    for (const Line& line : m_lines) {
        if (line.kind == Line::Section && settingsNamesEqual(line.name, section))
            return true;
    }
    return false;
}

int SettingsDocument::findValueLine(const QString& section, const QString& name) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Value && settingsNamesEqual(line.name, name) &&
            settingsNamesEqual(m_lines[line.section].name, section))
            return int(i);
    }
    return -1;
}

std::optional<QString> SettingsDocument::value(const QString& section, const QString& name) const {
    const int i = findValueLine(section, name);
    if (i < 0)
        return std::nullopt;
    const QByteArrayView content = withoutTrailingCr(m_lines[i].raw);
    const qsizetype eq = content.indexOf('=');
    return unescapeSettingsText(content.sliced(eq + 1));
}

QStringList SettingsDocument::sectionValues(const QString& section) const {
    QStringList values;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Value && settingsNamesEqual(m_lines[line.section].name, section)) {
            const QByteArrayView content = withoutTrailingCr(line.raw);
            values.append(unescapeSettingsText(content.sliced(content.indexOf('=') + 1)));
        }
    }
    return values;
}

void SettingsDocument::setValue(const QString& section, const QString& name, const QString& text) {
    const int existing = findValueLine(section, name);
    if (existing >= 0) {
        Line& line = m_lines[existing];
        const bool crlf = line.raw.endsWith('\r');
        const QByteArrayView content = withoutTrailingCr(line.raw);
        line.raw = content.first(content.indexOf('=') + 1).toByteArray() + escapeSettingsText(text);
        // A line of a CR LF file keeps its line end.
        if (crlf)
            line.raw += '\r';
        return;
    }

    Line line;
    line.kind = Line::Value;
    line.name = name;
    line.raw = name.toUtf8() + '=' + escapeSettingsText(text);

    // Append after the last non-blank line of the section's first block.
    int header = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && settingsNamesEqual(m_lines[i].name, section)) {
            header = int(i);
            break;
        }
    }
    if (header >= 0) {
        int last = header;
        for (qsizetype i = header + 1; i < m_lines.size() && m_lines[i].section == header; ++i) {
            if (!withoutTrailingCr(m_lines[i].raw).trimmed().isEmpty())
                last = int(i);
        }
        m_lines.insert(last + 1, line);
        reindex();
        return;
    }

    if (!m_lines.isEmpty() && !withoutTrailingCr(m_lines.back().raw).trimmed().isEmpty())
        m_lines.append(Line{});
    Line sectionLine;
    sectionLine.kind = Line::Section;
    sectionLine.name = section;
    sectionLine.raw = '[' + section.toUtf8() + ']';
    m_lines.append(sectionLine);
    m_lines.append(line);
    m_endsWithNewline = true;
    reindex();
}

void SettingsDocument::eraseSection(const QString& section) {
    QList<Line> kept;
    kept.reserve(m_lines.size());
    bool erasing = false;
    for (const Line& line : std::as_const(m_lines)) {
        if (line.kind == Line::Section)
            erasing = settingsNamesEqual(line.name, section);
        if (!erasing)
            kept.append(line);
    }
    if (kept.size() == m_lines.size())
        return;
    m_lines = std::move(kept);
    reindex();
}

void SettingsDocument::reindex() {
    int currentSection = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        if (line.kind == Line::Section) {
            currentSection = int(i);
            line.section = currentSection;
        } else {
            line.section = currentSection;
        }
    }
}

} // namespace lumenfold
