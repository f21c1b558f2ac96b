/*
 * Shows the end of a log file as read-only text and turns a double-click on an error line into a
 * request to open the place it names. The constructor loads the text once; later growth of the
 * file appears only through reload().
 */
#include "FarmLogView.h"

#include "ToolchainProfile.h"

#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace lumenfold::farm {

FarmLogView::FarmLogView(const QString& logPath, const QString& folder, QWidget* parent)
    : QWidget(parent)
    , m_path(logPath)
    , m_folder(folder)
    , m_text(new QPlainTextEdit(this)) {
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setAccessibleName(tr("Frame log"));
    // Mouse events of a QPlainTextEdit arrive at its viewport, so a filter on the editor itself
    // would miss the double-click.
    m_text->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    setFocusProxy(m_text);
    reload();
}

bool FarmLogView::reload() {
    constexpr qint64 kMostBytes = 4 << 20;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_text->setPlainText(
            tr("The log %1 could not be read: %2").arg(m_path, file.errorString()));
        return false;
    }
    // A log of 6 MiB is read from byte 2097152 on, so the first line shown may be cut.
    if (file.size() > kMostBytes)
        file.seek(file.size() - kMostBytes);
    m_text->setPlainText(QString::fromUtf8(file.readAll()));
    return true;
}

bool FarmLogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QString line = m_text->cursorForPosition(mouse->position().toPoint()).block().text();
        if (const auto ref = ParseErrorLine(line, m_folder, KnownErrorLinePatterns())) {
            emit openDocumentRequested(ref->filePath, ref->line);
            // Consuming the event keeps the editor from also selecting the word under the mouse.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfold::farm
