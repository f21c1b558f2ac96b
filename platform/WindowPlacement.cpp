#include "WindowPlacement.h"

#include "SettingsStore.h"

namespace lumenfold::placement {

QString screenSizeVariant(const QString& name, QSize screen) {
    return QStringLiteral("%1(%2x%3)").arg(name).arg(screen.width()).arg(screen.height());
}

QString formatNumbers(const std::array<int, 4>& numbers) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2])
        .arg(numbers[3]);
}

std::array<int, 4> parseNumbers(QStringView text, const std::array<int, 4>& defaults) {
    std::array<int, 4> numbers = defaults;
    size_t index = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size() && index < numbers.size(); ++i) {
        const bool separator =
            i == text.size() || text[i] == u',' || text[i] == u' ' || text[i] == u'\t';
        if (!separator) {
            if (start < 0)
                start = i;
            continue;
        }
        // Consecutive blanks separate once; an empty field between two commas is a number slot.
        if (start >= 0) {
            if (const std::optional<int> n = parseStoredInteger(text.sliced(start, i - start)))
                numbers[index] = *n;
            ++index;
            start = -1;
        } else if (i < text.size() && text[i] == u',') {
            ++index;
        }
    }
    return numbers;
}

ShowState showStateFromShowCmd(int showCmd, ShowState defaultState) {
    switch (showCmd) {
    case 1:
    case 5:
    case 9:
        return ShowState::Normal;
    case 2:
    case 6:
    case 7:
        return ShowState::Minimized;
    case 3:
        return ShowState::Maximized;
    default:
        return defaultState;
    }
}

int showCmdFromState(ShowState state) {
    switch (state) {
    case ShowState::Minimized:
        return 2;
    case ShowState::Maximized:
        return 3;
    case ShowState::Normal:
        break;
    }
    return 1;
}

std::optional<QString> readPositionText(const SettingsStore& store, const QString& section,
                                        const QString& name, QSize screen) {
    const QString variant = store.ReadString(section, screenSizeVariant(name, screen), {});
    if (!variant.isEmpty())
        return variant;
    const QString plain = store.ReadString(section, name, {});
    if (!plain.isEmpty())
        return plain;
    return std::nullopt;
}

std::optional<NormalRect> normalRectToApply(const std::array<int, 4>& stored, bool resizable,
                                            QSize currentSize) {
    const int left = stored[0];
    const int top = stored[1];
    const int right = resizable ? stored[2] : left + currentSize.width();
    const int bottom = resizable ? stored[3] : top + currentSize.height();
    if (left >= right || top >= bottom)
        return std::nullopt;
    return NormalRect{left, top, right - left, bottom - top};
}

} // namespace lumenfold::placement
