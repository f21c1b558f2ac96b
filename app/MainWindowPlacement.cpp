#include "MainWindowPlacement.h"

#include "FormStorage.h"
#include "PlacementPolicy.h"
#include "SettingsStore.h"
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace lumenfold {

void ShowOnScreen(QMainWindow& window, TFormStorage& storage, QSize designed) {
    const bool placementStored =
        SettingsStore().ValueExists(storage.section(), placement::kShowCmd);
    if (!placementStored) {
        storage.setDefaultState(placement::ShowState::Normal);
        if (const QScreen* screen = window.screen())
            window.resize(placement::firstWindowSize(screen->availableGeometry().size(), designed));
    }
    window.show();
    if (window.isMaximized() || window.isMinimized() || window.isFullScreen())
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    if (!placementStored) {
        if (const QScreen* screen = window.screen()) {
            const QRect area = screen->availableGeometry();
            const QSize outer = window.frameGeometry().size();
            window.move(area.left() + (area.width() - outer.width()) / 2,
                        area.top() + (area.height() - outer.height()) / 2);
        }
    }
    const QRect frame = window.frameGeometry();
    const QRect fitted = placement::fitOnScreens(frame, screens);
    if (fitted != frame) {
        window.resize(window.size() - (frame.size() - fitted.size()));
        window.move(fitted.topLeft());
    }
}

} // namespace lumenfold
