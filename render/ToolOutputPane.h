#pragma once

#include "ToolOutputLines.h"
#include "ToolRunner.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QWidget>

#include <memory>
#include <optional>

class QTextBlock;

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
    // The runner (started, shown in the pane) reports its progress in lines matching
    // progressLine (a renderer asked for it): the pane keeps only the newest of them, on one line
    // that moves to where the latest one was printed; every other line stays. Call it before the
    // event loop brings the runner's output.
    void setProgressLine(const ToolRunner& runner, const QRegularExpression& progressLine);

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

    static bool isProgressLine(const Run& run, Channel channel, const QTextBlock& block);
    // Removes the run's earlier progress lines (its last one shown and all but the last of
    // lines, the new ones): the last of lines is the one shown from now on.
    void keepNewestProgressLine(Run& run, QList<QTextCursor> lines);

    QPlainTextEdit* m_view;
    QHash<const ToolRunner*, std::shared_ptr<Run>> m_running;
    QTextCharFormat m_formats[4];
    QTextCharFormat m_lineFormats[4];
    const Run* m_lastRun = nullptr;
    Channel m_lastChannel = Header;
    bool m_followEnd = true; // the view stays at the newest line until the user scrolls up
};

// The text of the pane's last line for a finished tool.
QString OutcomeText(const ToolOutcome& outcome);

} // namespace lumenfold
