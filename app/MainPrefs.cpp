#include "MainForm.h"

#include "SettingsStore.h"
#include "Wallpaper.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>

#include <algorithm>

namespace lumenfold {

namespace {

const QString kMainPrefs = QStringLiteral("MainPrefs");

QString dockName(Qt::ToolBarArea area) {
    switch (area) {
    case Qt::TopToolBarArea:
        return QStringLiteral("Dock971");
    case Qt::BottomToolBarArea:
        return QStringLiteral("Dock973");
    case Qt::LeftToolBarArea:
        return QStringLiteral("Dock974");
    case Qt::RightToolBarArea:
        return QStringLiteral("Dock975");
    default:
        return QStringLiteral("(null)");
    }
}

std::optional<Qt::ToolBarArea> dockArea(const QString& name) {
    for (Qt::ToolBarArea area :
         {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea}) {
        if (name.compare(dockName(area), Qt::CaseInsensitive) == 0)
            return area;
    }
    return std::nullopt;
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(r.left())
        .arg(r.top())
        .arg(r.right() + 1)
        .arg(r.bottom() + 1);
}

QString screenSuffix() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize();
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

std::optional<QRect> parseRect(const QString& text) {
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[, ]+")), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[0] >= v[2])
        return std::nullopt;
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

} // namespace

void TMainForm::SaveMainPrefs() {
    SettingsStore store;
    const bool maximized = isMaximized();
    store.WriteInteger(kMainPrefs, QStringLiteral("Flags"), maximized ? 2 : 0);
    store.WriteInteger(kMainPrefs, QStringLiteral("ShowCmd"),
                       isMinimized() ? 2 : (maximized ? 3 : 1));
    const QString minMax = QStringLiteral("-1,-1,-1,-1");
    store.WriteString(kMainPrefs, QStringLiteral("MinMaxPos") + screenSuffix(), minMax);
    store.WriteString(kMainPrefs, QStringLiteral("MinMaxPos"), minMax);
    const QString norm = rectText(normalGeometry().isValid() ? normalGeometry() : geometry());
    store.WriteString(kMainPrefs, QStringLiteral("NormPos") + screenSuffix(), norm);
    store.WriteString(kMainPrefs, QStringLiteral("NormPos"), norm);
    store.WriteBool(kMainPrefs, QStringLiteral("Visible"), false);
    for (QToolBar* bar : {m_searchBar, m_renderBar, m_shaderBar}) {
        const QString name = bar->objectName();
        const bool floating = bar->isFloating();
        const Qt::ToolBarArea area = toolBarArea(bar);
        store.WriteString(kMainPrefs, name + QStringLiteral("_DockedTo"),
                          floating ? QStringLiteral("(null)") : dockName(area));
        const bool horizontal = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
        store.WriteInteger(kMainPrefs, name + QStringLiteral("_DockPos"),
                           floating ? 0 : (horizontal ? bar->x() : bar->y()));
    }
    store.WriteString(kMainPrefs, QStringLiteral("MDIWallpaper1_Mode"),
                      wallpaperModeText(m_wallpaper->Mode()));
    store.Close();
}

void TMainForm::RestoreMainPrefs() {
    SettingsStore store;
    struct Placed {
        QToolBar* bar;
        Qt::ToolBarArea area;
        int pos;
    };
    std::vector<Placed> placed;
    for (QToolBar* bar : {m_searchBar, m_renderBar, m_shaderBar}) {
        const QString name = bar->objectName();
        const QString dock = store.ReadString(kMainPrefs, name + QStringLiteral("_DockedTo"),
                                              dockName(toolBarArea(bar)));
        const Qt::ToolBarArea area = dockArea(dock.trimmed()).value_or(toolBarArea(bar));
        placed.push_back({bar, area, store.ReadInteger(kMainPrefs, name + "_DockPos", 0)});
    }
    // Along each edge the tool bars go in the order of their stored positions.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
    for (const Placed& p : placed)
        addToolBar(p.area, p.bar);

    if (const auto mode = wallpaperModeFromText(
            store.ReadString(kMainPrefs, QStringLiteral("MDIWallpaper1_Mode"), {}).trimmed()))
        m_wallpaper->setMode(*mode);

    QString norm = store.ReadString(kMainPrefs, QStringLiteral("NormPos") + screenSuffix(), {});
    if (norm.isEmpty())
        norm = store.ReadString(kMainPrefs, QStringLiteral("NormPos"), {});
    if (const auto rect = parseRect(norm))
        resize(rect->size());
    const int showCmd = store.ReadInteger(kMainPrefs, QStringLiteral("ShowCmd"), 0);
    m_restoredMaximized = !(showCmd == 1 || showCmd == 5 || showCmd == 9 || showCmd == 2 ||
                            showCmd == 6 || showCmd == 7);
}

void TMainForm::ShowMainWindow() {
    RunCommand([this] { RestoreMainPrefs(); });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (m_restoredMaximized)
        showMaximized();
    else
        show();
}

} // namespace lumenfold
