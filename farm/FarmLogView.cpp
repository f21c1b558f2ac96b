#include "FarmLogView.h"

#include "ToolchainProfile.h"

#include <QFile>
#include <QMouseEvent>
#include <QTextBlock>

namespace lumenfold::farm {

FarmLogView::FarmLogView(const QString& logPath, const QString& folder, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_path(logPath)
    , m_folder(folder) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setAccessibleName(tr("Frame log"));
    reload();
}

bool FarmLogView::reload() {
    constexpr qint64 kMostBytes = 4 << 20;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        setPlainText(tr("The log %1 could not be read: %2").arg(m_path, file.errorString()));
        return false;
    }
    if (file.size() > kMostBytes)
        file.seek(file.size() - kMostBytes);
    setPlainText(QString::fromUtf8(file.readAll()));
    return true;
}

void FarmLogView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QString line = cursorForPosition(event->position().toPoint()).block().text();
    const auto ref = ParseErrorLine(line, m_folder, KnownErrorLinePatterns());
    if (ref) {
        emit openDocumentRequested(ref->filePath, ref->line);
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

} // namespace lumenfold::farm
