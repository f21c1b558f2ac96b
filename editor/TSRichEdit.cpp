#include "TSRichEdit.h"

#include "Error.h"
#include "FileLoad.h"
#include "LineColumns.h"
#include "LineEnds.h"
#include "RichEditAccessible.h"
#include "SafeSave.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QScrollBar>

#include <ILoader.h>

#include <algorithm>
#include <new>

namespace lumenfold {

namespace {

// How long a load is waited for between two rounds of events.
constexpr int kLoadWaitMs = 5;
constexpr int kProgressIntervalMs = 50;
// A line this long takes Scintilla a noticeable time to lay out (about 1 us a byte).
constexpr long kLongLine = 256 * 1024;
// How much text around the caret the input method is told about, each side.
constexpr qsizetype kSurroundingBytes = 512;
constexpr qsizetype kMaxSelectionForInputMethod = 64 * 1024;
// Larger changes are not spelled out to screen readers (they read the text on demand).
constexpr int kMaxAnnouncedChange = 64 * 1024;
// Only the notices before a change: those after it (SC_MOD_INSERTTEXT, SC_MOD_DELETETEXT) make
// QScintilla work in proportion to the text's size on every key (its accessibility positions).
constexpr int kChangeEvents =
    QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;

// The main window's shortcuts that Scintilla would otherwise take while the editor has the focus.
constexpr int kMenuShortcuts[] = {
    (Qt::CTRL | Qt::Key_A).toCombined(),  // Save As
    (Qt::CTRL | Qt::Key_S).toCombined(),  // Save
    (Qt::CTRL | Qt::Key_F4).toCombined(), // Close
};

} // namespace

bool isCharacterKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    if ((mods & Qt::ControlModifier) && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return true;
    const QString text = event.text();
    return !text.isEmpty() && text[0].isPrint();
}

TSRichEdit::TSRichEdit(QWidget* parent)
    : QsciScintilla(parent) {
    RichEditAccessible::install();
    // A document without style bytes: plain text needs none, and it halves the memory per byte.
    const long doc = SendScintilla(SCI_CREATEDOCUMENT, 0UL, long(SC_DOCUMENTOPTION_STYLES_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, reinterpret_cast<void*>(doc));
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, reinterpret_cast<void*>(doc));

    // Text is UTF-8, as on Linux generally; bytes that are not UTF-8 are shown as such (hex
    // blobs) and kept exactly as they are.
    setUtf8(true);
    setLineEnd(QByteArrayLiteral("\r\n"));
    setEolVisibility(false);
    setWrapMode(WrapNone);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);
    // Keep the layouts of the lines on the page: a long line is then measured once per change,
    // from the change on, not again for every caret move and repaint.
    SendScintilla(SCI_SETLAYOUTCACHE, ulong(SC_CACHE_PAGE));
    // Only the notifications before a change: QScintilla's accessibility support counts the
    // characters from the start of the text on every notification of a change made, which makes
    // each keystroke at the end of a large text take a time that grows with its size.
    SendScintilla(SCI_SETMODEVENTMASK, ulong(kChangeEvents));
    for (int margin = 0; margin < 5; ++margin)
        setMarginWidth(margin, 0);
    // No annotations: while they can be shown, every change that adds lines walks each added
    // line to fit its height, which costs a load of a large file a tenth of its time.
    SendScintilla(SCI_ANNOTATIONSETVISIBLE, ulong(ANNOTATION_HIDDEN));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    for (QsciCommand* command : standardCommands()->commands()) {
        for (int shortcut : kMenuShortcuts) {
            if (command->key() == shortcut)
                command->setKey(0);
            if (command->alternateKey() == shortcut)
                command->setAlternateKey(0);
        }
    }

    // actionTriggered comes only from the user working a scroll bar, just before the scroll
    // itself; queued, the events follow the scroll.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TSRichEdit::OnVScroll,
            Qt::QueuedConnection);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, &TSRichEdit::OnHScroll,
            Qt::QueuedConnection);

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length) {
                if (!(type & kChangeEvents) || length <= 0)
                    return;
                m_modified = true;
                if (QAccessible::isActive() && length <= kMaxAnnouncedChange)
                    announceChange(position, type & SC_MOD_BEFOREINSERT, text, length);
                emit OnChange();
            });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { notifySelectionMoved(); });
    connect(this, &QsciScintilla::selectionChanged, this, [this] { notifySelectionMoved(); });
}

TSRichEdit::~TSRichEdit() = default;

QByteArray TSRichEdit::bytesAt(qsizetype start, qsizetype length) const {
    if (length <= 0)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, ulong(start), long(length)));
    return bytes ? QByteArray(bytes, length) : QByteArray();
}

QByteArray TSRichEdit::Text() const {
    return bytesAt(0, TextLength());
}

qsizetype TSRichEdit::TextLength() const {
    return SendScintilla(SCI_GETLENGTH);
}

qsizetype TSRichEdit::clampPosition(qsizetype position) const {
    return std::clamp<qsizetype>(position, 0, TextLength());
}

qsizetype TSRichEdit::SelStart() const {
    return SendScintilla(SCI_GETSELECTIONSTART);
}

void TSRichEdit::SetSelStart(qsizetype position) {
    SendScintilla(SCI_SETEMPTYSELECTION, ulong(clampPosition(position)));
    notifySelectionMoved();
}

qsizetype TSRichEdit::SelLength() const {
    return SendScintilla(SCI_GETSELECTIONEND) - SendScintilla(SCI_GETSELECTIONSTART);
}

void TSRichEdit::SetSelLength(qsizetype length) {
    const qsizetype start = SelStart();
    const qsizetype end = clampPosition(start + std::max<qsizetype>(length, 0));
    SendScintilla(SCI_SETSEL, ulong(start), long(end));
    notifySelectionMoved();
}

QByteArray TSRichEdit::SelText() const {
    return bytesAt(SelStart(), SelLength());
}

QByteArray TSRichEdit::WithLineEnds(const QByteArray& text) const {
    return withLineEnds(text, m_lineEnd);
}

void TSRichEdit::setLineEnd(const QByteArray& lineEnd) {
    m_lineEnd = lineEnd;
    setEolMode(lineEnd == "\n" ? EolUnix : lineEnd == "\r" ? EolMac : EolWindows);
}

void TSRichEdit::insertConverted(qsizetype position, const QByteArray& text) {
    const QByteArray bytes = WithLineEnds(text);
    SendScintilla(SCI_SETTARGETSTART, ulong(position));
    SendScintilla(SCI_SETTARGETEND, ulong(position));
    SendScintilla(SCI_REPLACETARGET, ulong(bytes.size()), bytes.constData());
}

void TSRichEdit::SetSelText(const QByteArray& text) {
    const qsizetype start = SelStart();
    const qsizetype length = SelLength();
    SendScintilla(SCI_BEGINUNDOACTION);
    if (length > 0)
        SendScintilla(SCI_DELETERANGE, ulong(start), long(length));
    const qsizetype before = TextLength();
    insertConverted(start, text);
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SETEMPTYSELECTION, ulong(start + (TextLength() - before)));
    notifySelectionMoved();
}

void TSRichEdit::SetSelection(qsizetype start, qsizetype end) {
    const qsizetype anchor = clampPosition(start);
    const qsizetype caret = end < 0 ? TextLength() : clampPosition(end);
    SendScintilla(SCI_SETSELECTION, ulong(caret), long(anchor));
    notifySelectionMoved();
}

void TSRichEdit::ScrollCaret() {
    SendScintilla(SCI_SCROLLCARET);
}

int TSRichEdit::LinesCount() const {
    const int lines = int(SendScintilla(SCI_GETLINECOUNT));
    const qsizetype lastStart = SendScintilla(SCI_POSITIONFROMLINE, ulong(lines - 1));
    return lastStart == TextLength() ? lines - 1 : lines;
}

QByteArray TSRichEdit::Line(int i) const {
    if (i < 0 || i >= int(SendScintilla(SCI_GETLINECOUNT)))
        return {};
    const qsizetype start = SendScintilla(SCI_POSITIONFROMLINE, ulong(i));
    return bytesAt(start, SendScintilla(SCI_GETLINEENDPOSITION, ulong(i)) - start);
}

void TSRichEdit::LinesAdd(const QByteArray& line) {
    const bool wasModified = m_modified;
    const qsizetype length = TextLength();
    QByteArray added;
    const char last = length > 0 ? char(SendScintilla(SCI_GETCHARAT, ulong(length - 1))) : '\n';
    if (last != '\n' && last != '\r')
        added = m_lineEnd;
    added += line;
    added += m_lineEnd;
    insertConverted(length, added);
    m_modified = wasModified;
}

void TSRichEdit::LinesClear() {
    const bool wasModified = m_modified;
    SendScintilla(SCI_CLEARALL);
    m_modified = wasModified;
    notifySelectionMoved();
}

void TSRichEdit::loadProgress(qint64 done, qint64 total, const QString& path) {
    if (!m_progress) {
        m_progress = new QProgressDialog(this);
        m_progress->setWindowTitle(QStringLiteral("lumenfold"));
        m_progress->setLabelText(tr("Loading %1 ...").arg(path));
        m_progress->setCancelButton(nullptr);
        m_progress->setMinimumDuration(0);
        m_progress->setRange(0, 1000);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->show();
    }
    m_progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    // Paint and handle timers, but take no input while the text is incomplete.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSRichEdit::layOutLongLines(const QString& path, qint64 size) {
    // Scintilla measures a line whole before it draws any of it, at about a microsecond a byte:
    // a line of megabytes takes seconds. For the lines the first paint shows, that happens here,
    // under the progress window, and the page's layouts are kept for the paint.
    const int lines = int(SendScintilla(SCI_GETLINECOUNT));
    const int shown = std::min(lines, int(SendScintilla(SCI_LINESONSCREEN)) + 1);
    for (int line = 0; line < shown; ++line) {
        if (SendScintilla(SCI_LINELENGTH, ulong(line)) < kLongLine)
            continue;
        loadProgress(size, size, path);
        m_progress->setLabelText(
            tr("Laying out line %1 of %2 (%3 MB) ...")
                .arg(line + 1)
                .arg(path)
                .arg(double(SendScintilla(SCI_LINELENGTH, ulong(line))) / 1e6, 0, 'f', 1));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        LayOutLongLine(line);
    }
}

void TSRichEdit::LayOutLongLine(int line) {
    if (SendScintilla(SCI_LINELENGTH, ulong(line)) < kLongLine)
        return;
    // Styled first: a layout of the unstyled line would be laid out again, whole, once the
    // first paint styles it.
    const ulong end = ulong(SendScintilla(SCI_GETLINEENDPOSITION, ulong(line)));
    SendScintilla(SCI_COLOURISE, ulong(SendScintilla(SCI_POSITIONFROMLINE, ulong(line))),
                  long(end));
    SendScintilla(SCI_POINTXFROMPOSITION, 0UL, long(end));
}

void TSRichEdit::LoadFromFile(const QString& path, std::unique_ptr<FileLoad> started) {
    const QString message = tr("Cannot open file %1").arg(path);
    const bool wasModified = m_modified;
    SendScintilla(SCI_CLEARALL);
    // Nothing to undo back to the old text, whether the load succeeds or fails.
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    m_modified = wasModified;
    if (started && (started->Path() != path || started->StyleBytes() != HasStyleBytes()))
        started.reset();
    // Every end of the load, whether it succeeded or not.
    const auto finish = [&](bool ok) {
        m_modified = wasModified;
        notifySelectionMoved();
        emit LoadFinished(ok);
    };
    FileLoad::Result loaded;
    if (started) {
        emit LoadStarted(path, started.get());
        // Read before the file was asked for (at start-up): taken only if it succeeded and the
        // file has not changed since, as a restored backup changes it.
        waitForLoad(*started);
        loaded = started->Take();
        if (loaded.document && !started->FileUnchanged()) {
            loaded.document->Release();
            loaded = {};
        }
        started.reset();
    }
    if (!loaded.document) {
        FileLoad load(path, HasStyleBytes());
        emit LoadStarted(path, nullptr);
        waitForLoad(load);
        loaded = load.Take();
    }
    delete m_progress;
    m_progress = nullptr;
    if (!loaded.document) {
        finish(false);
        throw Error(message, loaded.failure);
    }
    try {
        useDocument(loaded.document->ConvertToDocument());
        // Lines the user adds take the file's own line end.
        setLineEnd(dominantLineEnd(loaded.lineEnds));
        layOutLongLines(path, TextLength());
    } catch (const std::bad_alloc&) {
        // Memory ran out after all (other programs took it meanwhile): the load ends, with its
        // progress window, and leaves an empty document rather than part of the file.
        delete m_progress;
        m_progress = nullptr;
        useDocument(reinterpret_cast<void*>(SendScintilla(SCI_CREATEDOCUMENT)));
        finish(false);
        throw Error(message,
                    tr("There is not enough memory to show it (%1 MB).")
                        .arg(double(std::max<qint64>(QFileInfo(path).size(), 0)) / 1e6, 0, 'f', 1));
    }
    delete m_progress;
    m_progress = nullptr;
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
    finish(true);
}

void TSRichEdit::waitForLoad(FileLoad& load) {
    // The window goes on painting and handling timers while the file is read; input waits
    // until the text is complete. The progress window shows once the load has taken a while.
    QElapsedTimer clock;
    clock.start();
    qint64 nextProgress = m_progressDelayMs;
    while (!load.WaitForEnd(std::chrono::milliseconds(kLoadWaitMs))) {
        if (clock.elapsed() >= nextProgress) {
            loadProgress(load.BytesRead(), load.Size(), load.Path());
            nextProgress = clock.elapsed() + kProgressIntervalMs;
        } else {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
}

void TSRichEdit::SaveToFile(const QString& path) {
    const QString message = tr("Cannot create file %1").arg(path);
    SafeSave save(path);
    if (!save.open())
        throw Error(message, save.errorString());
    QIODevice* out = save.device();
    const qsizetype length = TextLength();
    // The text is made contiguous by moving the gap to whichever end of the buffer is nearer,
    // which moves the fewer bytes: to the start, the text before it moves; to the end, the text
    // after it.
    const qsizetype gap = SendScintilla(SCI_GETGAPPOSITION);
    const auto* text = reinterpret_cast<const char*>(
        gap < length - gap ? SendScintilla(SCI_GETRANGEPOINTER, 0UL, long(length))
                           : SendScintilla(SCI_GETCHARACTERPOINTER));
    auto write = [&](const char* data, qsizetype count) {
        if (out->write(data, count) != count) {
            const QString why = out->errorString();
            save.cancel();
            throw Error(message, why);
        }
    };
    // The text goes out as it is, in one write from the editor's own buffer.
    write(text, length);
    if (!save.commit())
        throw Error(message, save.errorString());
}

int TSRichEdit::clampLine(int line) const {
    line = std::max(line, 0);
    return std::min(line, LinesCount() - 1);
}

qsizetype TSRichEdit::lineIndex(int line) const {
    if (line < 0)
        line = int(SendScintilla(SCI_LINEFROMPOSITION, ulong(SendScintilla(SCI_GETCURRENTPOS))));
    return SendScintilla(SCI_POSITIONFROMLINE, ulong(line));
}

int TSRichEdit::CurrentLine() const {
    return int(SendScintilla(SCI_LINEFROMPOSITION, ulong(SelStart())));
}

const char* TSRichEdit::rangePointer(qsizetype from, qsizetype length) const {
    return reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, ulong(from), long(length)));
}

int TSRichEdit::CurrentColumn() const {
    // Characters, not bytes (the control holds UTF-8). The range ends at the caret, where the
    // buffer's gap stands after typing, so reading it moves no text.
    const qsizetype start = SelStart();
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, ulong(start)));
    const qsizetype lineStart = SendScintilla(SCI_POSITIONFROMLINE, ulong(line));
    return int(CharactersIn(rangePointer(lineStart, start - lineStart), start - lineStart));
}

void TSRichEdit::GoToLine(int line) {
    line = clampLine(line);
    SetSelLength(0);
    SetSelStart(lineIndex(line));
}

void TSRichEdit::GoToColumn(int column) {
    const int line = CurrentLine();
    const qsizetype start = SendScintilla(SCI_POSITIONFROMLINE, ulong(line));
    const qsizetype length = SendScintilla(SCI_GETLINEENDPOSITION, ulong(line)) - start;
    const qsizetype offset = OffsetOfCharacter(rangePointer(start, length), length, column);
    SetSelLength(0);
    SetSelStart(start + offset);
}

int TSRichEdit::ScrollLineToTop(int line) {
    line = clampLine(line);
    const int top = int(SendScintilla(SCI_GETFIRSTVISIBLELINE));
    SendScintilla(SCI_LINESCROLL, 0UL, long(line - top));
    return 1;
}

void TSRichEdit::BeginBulkChange() {
    if (m_bulkDepth++ == 0)
        SendScintilla(SCI_SETMODEVENTMASK, 0UL);
}

void TSRichEdit::EndBulkChange(bool changed) {
    if (m_bulkDepth == 0 || --m_bulkDepth > 0)
        return;
    SendScintilla(SCI_SETMODEVENTMASK, ulong(kChangeEvents));
    if (changed) {
        m_modified = true;
        emit OnChange();
        emit BulkChanged();
    }
    notifySelectionMoved();
}

bool TSRichEdit::HasStyleBytes() const {
    return !(SendScintilla(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE);
}

void TSRichEdit::useDocument(void* document) {
    // What belongs to the document rather than the view, to carry over. The lexer needs nothing
    // carried: ours is a container lexer (LanguageLexer), which a new document has by default.
    const long eolMode = SendScintilla(SCI_GETEOLMODE);
    const long codePage = SendScintilla(SCI_GETCODEPAGE);
    const long tabWidth = SendScintilla(SCI_GETTABWIDTH);
    const long indent = SendScintilla(SCI_GETINDENT);
    const long useTabs = SendScintilla(SCI_GETUSETABS);
    // The old document goes with its last reference.
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETEOLMODE, ulong(eolMode));
    SendScintilla(SCI_SETCODEPAGE, ulong(codePage));
    SendScintilla(SCI_SETTABWIDTH, ulong(tabWidth));
    SendScintilla(SCI_SETINDENT, ulong(indent));
    SendScintilla(SCI_SETUSETABS, ulong(useTabs));
}

void TSRichEdit::SetStyleBytes(bool styled) {
    if (HasStyleBytes() == styled)
        return;
    const qsizetype caret = SendScintilla(SCI_GETCURRENTPOS);
    const qsizetype anchor = SendScintilla(SCI_GETANCHOR);
    const int top = int(SendScintilla(SCI_GETFIRSTVISIBLELINE));
    const bool wasModified = m_modified;
    const QByteArray text = Text();
    const long options = styled ? SC_DOCUMENTOPTION_DEFAULT : SC_DOCUMENTOPTION_STYLES_NONE;
    // Once the old document has gone, the text is held only by the copy.
    useDocument(reinterpret_cast<void*>(
        SendScintilla(SCI_CREATEDOCUMENT, ulong(text.size() + FileLoad::kEditingRoom), options)));
    SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_APPENDTEXT, ulong(text.size()), text.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_SETMODEVENTMASK, m_bulkDepth > 0 ? 0UL : ulong(kChangeEvents));
    SendScintilla(SCI_SETSEL, ulong(anchor), long(caret));
    SendScintilla(SCI_SETFIRSTVISIBLELINE, ulong(top));
    if (!wasModified)
        SendScintilla(SCI_SETSAVEPOINT);
    m_modified = wasModified;
}

bool TSRichEdit::Modified() const {
    return m_modified;
}

void TSRichEdit::SetModified(bool modified) {
    m_modified = modified;
    if (!modified)
        SendScintilla(SCI_SETSAVEPOINT);
}

void TSRichEdit::notifySelectionMoved() {
    const qsizetype anchor = SendScintilla(SCI_GETANCHOR);
    const qsizetype caret = SendScintilla(SCI_GETCURRENTPOS);
    if (anchor == m_lastAnchor && caret == m_lastCaret)
        return;
    m_lastAnchor = anchor;
    m_lastCaret = caret;
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, int(caret));
        QAccessible::updateAccessibility(&event);
    }
    emit SelectionMoved();
}

void TSRichEdit::announceChange(qsizetype position, bool insert, const char* text, int length) {
    // The notification comes before the change; readers hear of it once it is made.
    QString changed;
    if (insert && text) {
        changed = QString::fromUtf8(text, length);
    } else if (!insert) {
        const auto* bytes = reinterpret_cast<const char*>(
            SendScintilla(SCI_GETRANGEPOINTER, ulong(position), long(length)));
        changed = QString::fromUtf8(bytes, length);
    }
    QMetaObject::invokeMethod(
        this,
        [this, position, insert, changed] {
            if (insert) {
                QAccessibleTextInsertEvent event(this, int(position), changed);
                QAccessible::updateAccessibility(&event);
            } else {
                QAccessibleTextRemoveEvent event(this, int(position), changed);
                QAccessible::updateAccessibility(&event);
            }
        },
        Qt::QueuedConnection);
}

void TSRichEdit::keyPressEvent(QKeyEvent* event) {
    emit KeyDown(event);
    if (isCharacterKey(*event))
        emit KeyPressed(event);
    QsciScintilla::keyPressEvent(event);
    notifySelectionMoved();
}

void TSRichEdit::mousePressEvent(QMouseEvent* event) {
    QsciScintilla::mousePressEvent(event);
    notifySelectionMoved();
}

void TSRichEdit::mouseMoveEvent(QMouseEvent* event) {
    QsciScintilla::mouseMoveEvent(event);
    notifySelectionMoved();
}

void TSRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    QsciScintilla::mouseReleaseEvent(event);
    notifySelectionMoved();
}

void TSRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    QsciScintilla::inputMethodEvent(event);
    notifySelectionMoved();
}

void TSRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_contextMenu) {
        QsciScintilla::contextMenuEvent(event);
        return;
    }
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void TSRichEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QsciScintilla::dragEnterEvent(event);
}

void TSRichEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QsciScintilla::dragMoveEvent(event);
}

void TSRichEdit::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QsciScintilla::dropEvent(event);
}

QVariant TSRichEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    // QScintilla answers with the whole paragraph around the caret, and a RIB file without
    // blank lines is one paragraph: every caret move would copy the whole text. Answer with a
    // bounded piece of the caret's line instead.
    const qsizetype caret = SendScintilla(SCI_GETCURRENTPOS);
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, ulong(caret)));
    const qsizetype from = std::max<qsizetype>(SendScintilla(SCI_POSITIONFROMLINE, ulong(line)),
                                               caret - kSurroundingBytes);
    const qsizetype to = std::min<qsizetype>(SendScintilla(SCI_GETLINEENDPOSITION, ulong(line)),
                                             caret + kSurroundingBytes);
    const auto* bytes = reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, ulong(from), long(to - from)));
    // Input methods count characters of the surrounding text, not bytes.
    const auto charactersTo = [&](qsizetype position) {
        return int(QString::fromUtf8(bytes, std::clamp(position, from, to) - from).size());
    };
    switch (query) {
    case Qt::ImSurroundingText:
        return to > from ? QString::fromUtf8(bytes, to - from) : QString();
    case Qt::ImCursorPosition:
        return charactersTo(caret);
    case Qt::ImAnchorPosition:
        return charactersTo(SendScintilla(SCI_GETANCHOR));
    case Qt::ImCurrentSelection:
        if (SelLength() > kMaxSelectionForInputMethod)
            return QString();
        return QString::fromUtf8(SelText());
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImAbsolutePosition:
        return QVariant();
    default:
        return QsciScintilla::inputMethodQuery(query);
    }
}

} // namespace lumenfold
