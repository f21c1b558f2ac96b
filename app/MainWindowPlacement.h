#pragma once

#include <QPoint>
#include <QSize>

class QMainWindow;
class QWidget;

namespace lumenfold {

class TFormStorage;

// Shows the main window with the placement its form storage restores, at a sensible share of
// the screen on a first start (nothing stored: not maximized), and pulled wholly onto a screen
// when it was stored on a screen that is gone or larger. Throws Error when the settings cannot
// be read.
void ShowOnScreen(QMainWindow& window, TFormStorage& storage, QSize designed);
// For a window shown before the window manager framed it: once framed, its frame goes to
// framePosition (where a stored placement put the window itself).
void KeepFramePosition(QWidget& window, QPoint framePosition);

} // namespace lumenfold
