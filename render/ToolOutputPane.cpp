#include "ToolOutputPane.h"

#include "CommandText.h"
#include "ShellCommandLine.h"
#include "ToolOutputLines.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QVBoxLayout>

namespace lumenfold {

namespace {

// Kept on each line so that a relative FILE in FILE:LINE is found from the tool's folder.
// It also marks the progress line of a run, so that the next one replaces it.
class LineOrigin : public QTextBlockUserData {
public:
    LineOrigin(QString dir, const void* run, bool progress)
        : workingDirectory(std::move(dir))
        , run(run)
        , progress(progress) {}
    QString workingDirectory;
    const void* run;
    bool progress;
};

constexpr int kMaximumLines = 20000;

} // namespace

struct ToolOutputPane::Run {
    QString workingDirectory;
    QRegularExpression progressLine; // no pattern: the tool prints no progress lines
    QTextCursor progress;            // at the run's progress line shown; null: none
    QStringDecoder out{QStringDecoder::System};
    QStringDecoder err{QStringDecoder::System};
};

QString OutcomeText(const ToolOutcome& outcome) {
    switch (outcome.kind) {
    case ToolOutcome::Exited:
        if (outcome.exitCode == 0 && !outcome.errorLines.isEmpty())
            return ToolOutputPane::tr("Failed: it printed an error (exit code 0): %1")
                .arg(outcome.errorLines.constFirst().trimmed());
        return ToolOutputPane::tr("Finished with exit code %1").arg(outcome.exitCode);
    case ToolOutcome::Crashed:
        return ToolOutputPane::tr("Crashed: %1").arg(outcome.errorText);
    case ToolOutcome::FailedToStart:
        return ToolOutputPane::tr("Could not start: %1").arg(outcome.errorText);
    case ToolOutcome::Cancelled:
        return ToolOutputPane::tr("Cancelled");
    case ToolOutcome::TimedOut:
        return ToolOutputPane::tr("Stopped: %1").arg(outcome.errorText);
    }
    return {};
}

ToolOutputPane::ToolOutputPane(QWidget* parent)
    : QWidget(parent)
    , m_view(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("ToolOutputPane"));
    setWindowTitle(tr("Tool output"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setMaximumBlockCount(kMaximumLines);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setToolTip(tr("Double-click or press Enter on a FILE:LINE: line to open it"));
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // The plain-text view may lay new lines out after they are inserted, so its scroll range can
    // grow after append() has scrolled: a view that follows the end is kept there whenever the
    // range grows, and stops following once the user scrolls up.
    QScrollBar* bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followEnd)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_followEnd = value >= bar->maximum(); });
    // The view's own menu (copy, select all) and Clear.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = m_view->createStandardContextMenu(at);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* clearAction = menu->addAction(tr("C&lear"), this, &ToolOutputPane::clear);
        clearAction->setObjectName(QStringLiteral("ClearToolOutput"));
        clearAction->setEnabled(!m_view->document()->isEmpty());
        menu->popup(m_view->viewport()->mapToGlobal(at));
    });

    m_formats[Header].setFontWeight(QFont::Bold);
    m_formats[Footer].setFontItalic(true);
    m_lineFormats[int(ToolLineKind::Error)].setForeground(QColor(0xb0, 0x00, 0x20));
    m_lineFormats[int(ToolLineKind::Warning)].setForeground(QColor(0x9a, 0x5b, 0x00));
    m_lineFormats[int(ToolLineKind::Note)].setForeground(QColor(0x1f, 0x4e, 0x9a));
}

QColor ToolOutputPane::lineColor(ToolLineKind kind) const {
    return m_lineFormats[int(kind)].foreground().color();
}

void ToolOutputPane::toolStarting(ToolRunner& runner) {
    emit toolStarted();
    auto run = std::make_shared<Run>();
    run->workingDirectory = runner.command().workingDirectory;
    m_running.insert(&runner, run);
    // The command as the shell would be given it, so that it can be pasted into a terminal.
    append(run, Header,
           ShellCommandLine(runner.command(), runner.environment(),
                            QProcessEnvironment::systemEnvironment()) +
               QLatin1Char('\n'));
    connect(&runner, &ToolRunner::standardOutput, this,
            [this, run](const QByteArray& bytes) { append(run, Out, run->out.decode(bytes)); });
    connect(&runner, &ToolRunner::standardError, this,
            [this, run](const QByteArray& bytes) { append(run, Err, run->err.decode(bytes)); });
    connect(&runner, &ToolRunner::ended, this, [this, run, &runner](const ToolOutcome& outcome) {
        m_running.remove(&runner);
        append(run, Footer, OutcomeText(outcome) + QLatin1Char('\n'),
               outcome.failed() ? ToolLineKind::Error : ToolLineKind::Plain);
    });
}

void ToolOutputPane::append(const std::shared_ptr<Run>& run, Channel channel, QString text,
                            std::optional<ToolLineKind> kind) {
    text.remove(QLatin1Char('\r'));
    if (text.isEmpty())
        return;
    QTextDocument* document = m_view->document();
    // The view follows new output unless the user has scrolled up into earlier lines; a click
    // or a selection in the lines in view does not stop it.
    QScrollBar* bar = m_view->verticalScrollBar();
    const bool followEnd = m_followEnd;
    // A caret at the end moves on with the output it follows (Enter and the arrow keys start from
    // the newest line); one the user placed stays where it is.
    const QTextCursor userCursor = m_view->textCursor();
    const bool caretAtEnd = userCursor.atEnd() && !userCursor.hasSelection();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // A line left open by another tool or channel is ended first, so lines never mix.
    const bool sameWriter = m_lastRun == run.get() && m_lastChannel == channel;
    if (!sameWriter && !cursor.block().text().isEmpty())
        cursor.insertBlock();
    const int firstBlock = cursor.blockNumber();
    cursor.insertText(text, m_formats[channel]);
    QList<QTextCursor> progressLines;
    for (QTextBlock block = document->findBlockByNumber(firstBlock); block.isValid();
         block = block.next()) {
        const bool progress = isProgressLine(*run, channel, block);
        block.setUserData(new LineOrigin(run->workingDirectory, run.get(), progress));
        if (progress)
            progressLines << QTextCursor(block);
        // Tool output is coloured by what each line is, whichever channel it came on; a line
        // that grows over several chunks is read again as a whole each time.
        const ToolLineKind lineKind = kind ? *kind
                                           : (channel == Out || channel == Err
                                                  ? ClassifyToolLine(block.text(), channel == Err)
                                                  : ToolLineKind::Plain);
        QTextCursor line(block);
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format = m_formats[channel];
        format.merge(m_lineFormats[int(lineKind)]);
        line.setCharFormat(format);
    }
    if (!progressLines.isEmpty())
        keepNewestProgressLine(*run, progressLines);
    m_lastRun = run.get();
    m_lastChannel = channel;
    if (followEnd) {
        if (caretAtEnd)
            m_view->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    }
}

void ToolOutputPane::setProgressLine(const ToolRunner& runner,
                                     const QRegularExpression& progressLine) {
    if (const std::shared_ptr<Run> run = m_running.value(&runner))
        run->progressLine = progressLine;
}

bool ToolOutputPane::isProgressLine(const Run& run, Channel channel, const QTextBlock& block) {
    return (channel == Out || channel == Err) && !run.progressLine.pattern().isEmpty() &&
           run.progressLine.isValid() && run.progressLine.match(block.text()).hasMatch();
}

void ToolOutputPane::keepNewestProgressLine(Run& run, QList<QTextCursor> lines) {
    // Cursors, not blocks: they keep their places while the lines before them are removed.
    if (!run.progress.isNull())
        lines.prepend(run.progress);
    const QTextCursor newest = lines.takeLast();
    for (const QTextCursor& at : std::as_const(lines)) {
        const QTextBlock old = at.block();
        // The line may have gone (Clear, the oldest lines dropped past the pane's limit): only a
        // block still marked as this run's progress line is removed.
        const auto* origin = static_cast<const LineOrigin*>(old.userData());
        if (!old.isValid() || old == newest.block() || !origin || !origin->progress ||
            origin->run != &run || !old.next().isValid())
            continue;
        QTextCursor line(old);
        line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        line.removeSelectedText();
    }
    run.progress = newest;
}

bool ToolOutputPane::activateLine(int lineNumber) {
    const QTextBlock block = m_view->document()->findBlockByNumber(lineNumber);
    if (!block.isValid())
        return false;
    const auto* origin = static_cast<const LineOrigin*>(block.userData());
    const auto reference = ParseErrorLine(
        block.text(), origin ? origin->workingDirectory : QString(), KnownErrorLinePatterns());
    if (!reference)
        return false;
    emit openDocumentRequested(reference->filePath, reference->line);
    return true;
}

void ToolOutputPane::clear() {
    m_view->clear();
    m_lastRun = nullptr;
}

bool ToolOutputPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QTextCursor at = m_view->cursorForPosition(mouse->position().toPoint());
        if (activateLine(at.blockNumber()))
            return true;
    } else if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            activateLine(m_view->textCursor().blockNumber());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfold
