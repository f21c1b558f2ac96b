#include "SettingsEncoding.h"

#include "SettingsDocument.h"
#include "SettingsStore.h"

namespace lumenfold {

QString encodeInteger(int value) {
    return QString::number(value);
}

std::optional<int> decodeInteger(QStringView text) {
    return parseStoredInteger(text);
}

QString encodeColor(int color) {
    return QString::number(color);
}

std::optional<int> decodeColor(QStringView text) {
    return parseStoredInteger(text);
}

QString encodeBoolean(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

std::optional<bool> decodeBoolean(QStringView text) {
    if (settingsNamesEqual(text, u"True"))
        return true;
    if (settingsNamesEqual(text, u"False"))
        return false;
    return std::nullopt;
}

QString encodeYesNo(bool value) {
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

std::optional<bool> decodeYesNo(QStringView text) {
    if (text == u"Yes")
        return true;
    if (text == u"No")
        return false;
    return std::nullopt;
}

QString encodeFlag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

std::optional<bool> decodeFlag(QStringView text) {
    const std::optional<int> number = parseStoredInteger(text);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

QString encodeEnumeration(const QMetaEnum& enumeration, int value) {
    if (!enumeration.isValid())
        return {};
    return QString::fromLatin1(enumeration.valueToKey(value));
}

std::optional<int> decodeEnumeration(const QMetaEnum& enumeration, QStringView text) {
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        if (settingsNamesEqual(QString::fromLatin1(enumeration.key(i)), text))
            return enumeration.value(i);
    }
    return std::nullopt;
}

std::optional<int> findIdentifier(const QStringList& identifiers, QStringView text) {
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        if (settingsNamesEqual(identifiers[i], text))
            return int(i);
    }
    return std::nullopt;
}

QString encodeSet(const QStringList& members) {
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

QStringList splitSetText(QStringView text) {
    QStringList identifiers;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == u',' || text[i] == u'[' ||
                               text[i] == u']' || text[i].unicode() <= 0x20;
        if (separator) {
            if (start >= 0)
                identifiers.append(text.sliced(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return identifiers;
}

namespace {

// A member of a flag enumeration is a key with exactly one bit set; keys for combinations or for
// no bit are not members of the set.
bool isSingleBit(int value) {
    const quint32 bits = quint32(value);
    return bits != 0 && (bits & (bits - 1)) == 0;
}

} // namespace

QString encodeSet(const QMetaEnum& flags, int value) {
    QStringList members;
    for (int i = 0; i < flags.keyCount(); ++i) {
        const int member = flags.value(i);
        if (isSingleBit(member) && (value & member) == member)
            members.append(QString::fromLatin1(flags.key(i)));
    }
    return encodeSet(members);
}

int decodeSet(const QMetaEnum& flags, QStringView text) {
    int value = 0;
    for (const QString& identifier : splitSetText(text)) {
        for (int i = 0; i < flags.keyCount(); ++i) {
            if (isSingleBit(flags.value(i)) &&
                settingsNamesEqual(QString::fromLatin1(flags.key(i)), identifier)) {
                value |= flags.value(i);
                break;
            }
        }
    }
    return value;
}

QString encodeComponentReference(const QString& name) {
    return name.isEmpty() ? kNullReference : name;
}

ComponentReference decodeComponentReference(QStringView text) {
    ComponentReference reference;
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return reference;
    if (settingsNamesEqual(trimmed, kNullReference)) {
        reference.kind = ComponentReference::None;
        return reference;
    }
    reference.kind = ComponentReference::Named;
    const qsizetype dot = trimmed.indexOf(u'.');
    if (dot < 0) {
        reference.name = trimmed.toString();
    } else {
        reference.window = trimmed.first(dot).toString();
        reference.name = trimmed.sliced(dot + 1).toString();
    }
    return reference;
}

QString trimStoredText(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace lumenfold
