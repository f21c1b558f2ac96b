#include "CursorPositionDisplay.h"

#include "RibEditForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace lumenfold {

namespace {

constexpr int kPanelWidth = 100;
constexpr int kBoxWidth = 36;

// A box wide enough for its whole text, never narrower than it was designed.
void fitBox(QLineEdit& box, const QString& text) {
    box.setText(text);
    QStyleOptionFrame option;
    option.initFrom(&box);
    const QMargins margins = box.textMargins();
    const int frame = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    // QLineEdit keeps a small margin of its own on either side of the text.
    const int wanted = box.fontMetrics().horizontalAdvance(text) + 2 * frame + margins.left() +
                       margins.right() + 6;
    box.setFixedWidth(std::max(kBoxWidth, wanted));
    box.setCursorPosition(0);
}

} // namespace

CursorPositionDisplay::CursorPositionDisplay(QLabel& panel, QLineEdit& columnBox,
                                             QLineEdit& lineBox, QMdiArea& workspace)
    : m_panel(panel)
    , m_columnBox(columnBox)
    , m_lineBox(lineBox) {
    m_panel.setMinimumWidth(kPanelWidth);
    m_panel.setMaximumWidth(QWIDGETSIZE_MAX);
    // Switching documents shows the newly active one's position at once; a shader library
    // window or no window at all shows none.
    connect(&workspace, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* child) {
        auto* form = child ? qobject_cast<TRibEditForm*>(child->widget()) : nullptr;
        if (form)
            show(form->RIBEdit()->CurrentLine(), form->RIBEdit()->CurrentColumn());
        else
            clear();
    });
}

void CursorPositionDisplay::show(int line, int column) {
    const QString text = QString::asprintf("%3d : %3d", line, column);
    m_panel.setText(text);
    // Named "Cursor position": the position itself is its description.
    m_panel.setAccessibleDescription(text);
    m_panel.setMinimumWidth(std::max(kPanelWidth, m_panel.sizeHint().width()));
    fitBox(m_columnBox, QString::number(column));
    fitBox(m_lineBox, QString::number(line));
}

void CursorPositionDisplay::clear() {
    m_panel.clear();
    m_panel.setAccessibleDescription(QString());
}

} // namespace lumenfold
