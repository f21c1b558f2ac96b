#pragma once

#include "ToolOutputLines.h"
#include "ToolRunner.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QWidget>

#include <memory>
#include <optional>

namespace lumenfold {

// The Tool output pane: for every started tool the command as a shell line, what it prints on
// stdout and stderr as it arrives (error, warning and note lines marked), and how it ended. A line
// FILE:LINE: message can be activated (double click, or Enter on the line) to ask for that document
// at that line.
class ToolOutputPane : public QWidget, public ToolMonitor {
    Q_OBJECT

public:
    explicit ToolOutputPane(QWidget* parent = nullptr);

    void toolStarting(ToolRunner& runner) override;

    QPlainTextEdit* view() const { return m_view; }
    QString text() const { return m_view->toPlainText(); }
    // Activates the line with that number (from 0); false when it names no FILE:LINE.
    bool activateLine(int lineNumber);
    void clear();
    // The colour of a line of that kind (no foreground for a plain line).
    QColor lineColor(ToolLineKind kind) const;

signals:
    // A tool is about to start: whoever holds the pane can bring it into view.
    void toolStarted();
    // A FILE:LINE line was activated: the absolute file path and the line as printed (from 1).
    void openDocumentRequested(const QString& filePath, int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Run;
    enum Channel { Header, Out, Err, Footer };
    // kind: how to mark the text; when not given, output lines are marked by what they are.
    void append(const std::shared_ptr<Run>& run, Channel channel, QString text,
                std::optional<ToolLineKind> kind = std::nullopt);

    QPlainTextEdit* m_view;
    QTextCharFormat m_formats[4];
    QTextCharFormat m_lineFormats[4];
    const Run* m_lastRun = nullptr;
    Channel m_lastChannel = Header;
    bool m_followEnd = true; // the view stays at the newest line until the user scrolls up
};

// The text of the pane's last line for a finished tool.
QString OutcomeText(const ToolOutcome& outcome);

} // namespace lumenfold
