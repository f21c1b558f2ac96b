#include "WindowCaptions.h"

#include "MainForm.h"
#include "Wallpaper.h"

#include <QMdiSubWindow>

namespace lumenfold::testsupport {

QStringList captions(TMainForm& form) {
    QStringList list;
    for (QMdiSubWindow* child : form.MDIWallpaper1()->subWindowList(QMdiArea::CreationOrder))
        list << child->windowTitle();
    return list;
}

} // namespace lumenfold::testsupport
