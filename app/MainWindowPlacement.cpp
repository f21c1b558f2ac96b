#include "MainWindowPlacement.h"

#include "FormStorage.h"
#include "PlacementPolicy.h"
#include "SettingsStore.h"
#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace lumenfold {

namespace {

// Moves a window that the window manager frames after it was placed back to where its frame
// was asked to be: a placement made before the frame existed put the window's own top left
// corner there, so the frame would come out above and left of it.
class FramePositionKeeper : public QObject {
public:
    FramePositionKeeper(QWidget& window, QPoint framePosition)
        : QObject(&window)
        , m_window(window)
        , m_position(framePosition) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The frame arrives without a move of the window itself: looked for at each of its
        // events (a comparison of two rectangles) until it is there.
        Q_UNUSED(event);
        if (watched == &m_window && m_window.frameGeometry() != m_window.geometry()) {
            // Framed: one correction, then done.
            if (m_window.pos() != m_position)
                m_window.move(m_position);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
    QPoint m_position;
};

} // namespace

void KeepFramePosition(QWidget& window, QPoint framePosition) {
    if (window.frameGeometry() != window.geometry())
        return; // framed already: the position is the frame's
    new FramePositionKeeper(window, framePosition);
}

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
    if (placementStored)
        KeepFramePosition(window, window.pos());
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
