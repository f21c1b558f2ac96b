#pragma once

#include "ChildWindow.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace lumenfold::farm {

// A frame's log as a child window, read-only; a double-click on an error line (FILE:LINE: or a
// toolchain's own form) asks for that line of that file, as the Tool output pane does.
class FarmLogView : public QWidget, public ChildWindow {
    Q_OBJECT

public:
    // The child window kind of a frame's log.
    static inline const QString kKind = QStringLiteral("farm log");

    // folder is where relative file names of the log are taken from (the frame's working folder).
    FarmLogView(const QString& logPath, const QString& folder, QWidget* parent = nullptr);
    // Reads the log again (at most its last 4 MB); false when it cannot be read.
    bool reload();
    const QString& logPath() const { return m_path; }
    QPlainTextEdit* text() const { return m_text; }

    // ChildWindow
    QString childKind() const override { return kKind; }
    QString filePath() const override { return m_path; }
    bool queryClose() override { return true; }
    bool rendersOrCompiles() const override { return false; }

signals:
    void openDocumentRequested(const QString& path, int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_path;
    QString m_folder;
    QPlainTextEdit* m_text;
};

} // namespace lumenfold::farm
