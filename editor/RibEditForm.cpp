#include "RibEditForm.h"

#include "DocumentDialogs.h"
#include "DocumentHost.h"
#include "EditorViewSettings.h"
#include "Error.h"
#include "LanguageScan.h"
#include "LanguageSupport.h"
#include "PatternPos.h"
#include "PropertyCodec.h"
#include "SafeSave.h"
#include "SettingsEncoding.h"
#include "SettingsNames.h"
#include "SettingsStore.h"
#include "StoredColor.h"

#include <QCloseEvent>
#include <QFont>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumenfold {

namespace {

double relativeLuminance(const QColor& color) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The stored defaults are a black background with the palette's text colour, which on most
// palettes is black too: text nobody can read. When text and background are this close, the
// text takes black or white, whichever stands out; the stored values are left as they are.
QColor readableInk(const QColor& paper, const QColor& ink) {
    const double a = relativeLuminance(paper);
    const double b = relativeLuminance(ink);
    const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    if (contrast >= 1.5)
        return ink;
    return a < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

TRibEditForm::TRibEditForm(DocumentHost* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_dialogs(&QtDocumentDialogs::instance())
    , m_ribEdit(new TSRichEdit(this))
    , m_language(new LanguageSupport(m_ribEdit, this))
    , m_editPopup(new QMenu(this)) {
    setWindowTitle(tr("MDI Child"));
    m_ribEdit->setObjectName(QStringLiteral("RIBEdit"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ribEdit);
    setFocusProxy(m_ribEdit);

    m_editPopup->setObjectName(QStringLiteral("EditPopup"));
    const struct {
        const char* name;
        const char* text;
        void (TRibEditForm::*handler)();
    } items[] = {
        {"Cut2", QT_TR_NOOP("Cu&t"), &TRibEditForm::Cut1Click},
        {"Cop1", QT_TR_NOOP("&Copy"), &TRibEditForm::Copy1Click},
        {"Paste2", QT_TR_NOOP("&Paste"), &TRibEditForm::Paste1Click},
        {"Delete2", QT_TR_NOOP("&Delete"), &TRibEditForm::Delete1Click},
        {"SelectAll2", QT_TR_NOOP("Se&lect All"), &TRibEditForm::Selectall1Click},
    };
    for (const auto& item : items) {
        QAction* action = m_editPopup->addAction(tr(item.text));
        action->setObjectName(QString::fromLatin1(item.name));
        connect(action, &QAction::triggered, this, item.handler);
    }
    m_editPopup->addSeparator()->setObjectName(QStringLiteral("N1"));
    // Declared with the menu but never given a command.
    QAction* properties = m_editPopup->addAction(tr("Properties"));
    properties->setObjectName(QStringLiteral("Properties1"));
    properties->setEnabled(false);
    m_ribEdit->SetContextMenu(m_editPopup);

    namespace env = settings::env;
    int background;
    int fontColor;
    EditorViewSettings view;
    // The font as form storage restores it, from the designed Arial at 12 points.
    QFont font(QString(env::EditorFontName.fallback),
               parseStoredInteger(QString(env::EditorFontSize.fallback)).value_or(12));
    {
        SettingsStore store;
        view = EditorViewSettings::Read(store);
        background = env::BackColor.readInteger(store);
        applyStoredFontSize(font, env::EditorFontSize.read(store));
        applyStoredFontName(font, env::EditorFontName.read(store));
        fontColor = env::EditorFontColor.readInteger(store);
    }
    const QColor paper = resolveStoredColor(background);
    const QColor ink = readableInk(paper, resolveStoredColor(fontColor));
    m_ribEdit->setFont(font);
    m_ribEdit->setPaper(paper);
    m_ribEdit->setColor(ink);
    // The caret takes the text colour so that it stays visible on any background.
    m_ribEdit->setCaretForegroundColor(ink);
    m_language->SetAppearance(font, paper, ink);
    ApplyViewSettings(view);

    connect(m_ribEdit, &TSRichEdit::OnChange, this, &TRibEditForm::RIBChanged);
    // The document model hears of each change, and of a whole new text after a load or a bulk
    // change (which send no single changes). The editor announces a change only before it is
    // made (the notices after it cost QScintilla time in proportion to the text on every key):
    // a deletion is told at once, an insertion once its bytes are in the text, before the next
    // change, before the text is read and otherwise from the event loop.
    m_document.setTextSource([this] {
        notePendingInsert();
        return m_ribEdit->Text();
    });
    m_document.setSettle([this] { notePendingInsert(); });
    m_document.setLengthSource([this] {
        notePendingInsert();
        return qint64(m_ribEdit->TextLength());
    });
    connect(m_ribEdit, &QsciScintillaBase::SCN_MODIFIED, &m_document,
            [this](int position, int type, const char*, int length) {
                if (length <= 0)
                    return;
                if (type & QsciScintillaBase::SC_MOD_BEFOREINSERT) {
                    notePendingInsert();
                    m_pendingInsert = {position, length};
                    QMetaObject::invokeMethod(
                        this, [this] { notePendingInsert(); }, Qt::QueuedConnection);
                } else if (type & QsciScintillaBase::SC_MOD_BEFOREDELETE) {
                    notePendingInsert();
                    m_document.noteDelete(position, length);
                }
            });
    const auto replaced = [this] {
        // The whole text is read anew: an insertion not yet told is in it.
        m_pendingInsert.reset();
        m_document.noteReplaced();
    };
    connect(m_ribEdit, &TSRichEdit::BulkChanged, &m_document, replaced);
    connect(m_ribEdit, &TSRichEdit::LoadFinished, &m_document, replaced);
    connect(m_ribEdit, &TSRichEdit::KeyDown, this, &TRibEditForm::OnKeyDown);
    connect(m_ribEdit, &TSRichEdit::KeyPressed, this, &TRibEditForm::OnKeyPressed);
    connect(m_ribEdit, &TSRichEdit::SelectionMoved, this, &TRibEditForm::SelChanged);
}

void TRibEditForm::notePendingInsert() {
    if (!m_pendingInsert)
        return;
    const auto [position, length] = *m_pendingInsert;
    m_pendingInsert.reset();
    const auto* bytes = reinterpret_cast<const char*>(m_ribEdit->SendScintilla(
        QsciScintillaBase::SCI_GETRANGEPOINTER, ulong(position), long(length)));
    if (bytes)
        m_document.noteInsert(position, QByteArray(bytes, length));
}

TRibEditForm::~TRibEditForm() {
    // Before the editor it works on, which as the first child goes first.
    delete m_language;
}

void TRibEditForm::SetDialogs(DocumentDialogs* dialogs) {
    m_dialogs = dialogs ? dialogs : &QtDocumentDialogs::instance();
}

void TRibEditForm::ApplyViewSettings(const EditorViewSettings& settings) {
    m_language->SetHighlighting(settings.highlighting);
    m_language->SetFoldMargin(settings.foldMargin);
    m_language->SetLineNumbers(settings.lineNumbers);
}

void TRibEditForm::NewScene() {
    setWindowTitle(QStringLiteral("untitled.rib"));
    m_document.setUntitledName(windowTitle());
    m_language->SetLanguage(DocumentLanguage::Rib);
    m_ribEdit->LinesAdd(SceneHeader);
    // Typing starts on the line after the header, not in front of it.
    m_ribEdit->SetSelStart(m_ribEdit->TextLength());
    // The header is where a new scene starts, not an edit to undo.
    m_ribEdit->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_ribEdit->SetModified(false);
}

void TRibEditForm::NewShader() {
    setWindowTitle(QStringLiteral("untitled.sl"));
    m_document.setUntitledName(windowTitle());
    m_language->SetLanguage(DocumentLanguage::Sl);
}

void TRibEditForm::OpenFile(const QString& path, std::unique_ptr<FileLoad> started) {
    m_fileName = path;
    m_document.setFilePath(path);
    setWindowTitle(path);
    m_fileLoaded = false;
    OfferLeftoverBackup(path);
    m_ribEdit->LinesClear();
    // Chosen while the editor is empty: the switch to a document with style bytes is free.
    m_language->SetLanguage(languageForFileName(path));
    {
        // Whether the load succeeds or throws, the document starts unchanged.
        const auto unchanged = qScopeGuard([this] {
            m_ribEdit->setUpdatesEnabled(true);
            m_ribEdit->SetModified(false);
            m_changeCount = 0;
            m_language->TextReplaced();
        });
        m_ribEdit->setUpdatesEnabled(false);
        m_ribEdit->LoadFromFile(path, std::move(started));
    }
    m_ribEdit->SetSelStart(0);
    m_fileLoaded = true;
}

void TRibEditForm::OfferLeftoverBackup(const QString& path) {
    const QStringList backups = SafeSave::leftoverBackups(path);
    if (backups.isEmpty() || !m_dialogs->AskRestoreBackup(this, path))
        return;
    QString why;
    if (!SafeSave::restoreLeftoverBackup(path, backups.constFirst(), &why))
        m_dialogs->ShowError(this, Error(tr("Cannot create file %1").arg(path), why));
}

void TRibEditForm::Save1Click() {
    if (m_fileName.isEmpty()) {
        SaveAs1Click();
        return;
    }
    m_ribEdit->SaveToFile(m_fileName);
    m_ribEdit->SetModified(false);
    setWindowTitle(m_fileName);
    m_changeCount = 0;
    m_document.noteSaved(m_fileName);
}

QString TRibEditForm::SaveFilter() {
    return tr("Renderman Interface Bytestreams") + QStringLiteral(" (*.RIB);;") +
           tr("Renderman Shader Sourcecode") + QStringLiteral(" (*.SL)");
}

void TRibEditForm::SaveAs1Click() {
    SaveDialogRequest request;
    // A negative start already ignores case. A document without a file name is of the kind its
    // untitled caption named ("untitled.rib" a scene): without a name there is nothing to match.
    const bool rib = m_fileName.isEmpty() ? m_language->Language() == DocumentLanguage::Rib
                                          : PatternPos(m_fileName.toUtf8(), ".rib", -1) > 0;
    request.filter = SaveFilter();
    request.filterIndex = rib ? 1 : 2;
    request.defaultSuffix = rib ? QStringLiteral("rib") : QStringLiteral("sl");
    request.fileName = m_fileName;
    const std::optional<QString> chosen = m_dialogs->ChooseSaveFileName(this, request);
    if (!chosen)
        return;
    m_fileName = *chosen;
    m_document.setFilePath(m_fileName);
    setWindowTitle(m_fileName);
    m_language->SetLanguage(languageForFileName(m_fileName));
    Save1Click();
}

void TRibEditForm::ApplyRecoveredText(const QByteArray& text) {
    const QByteArray now = m_ribEdit->Text();
    const qsizetype shorter = std::min(now.size(), text.size());
    qsizetype start = 0;
    while (start < shorter && now[start] == text[start])
        ++start;
    qsizetype tail = 0;
    while (tail < shorter - start && now[now.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    if (start == now.size() && start == text.size())
        return;
    m_ribEdit->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART,
                             static_cast<unsigned long>(start));
    m_ribEdit->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND,
                             static_cast<unsigned long>(now.size() - tail));
    const QByteArray middle = text.mid(start, text.size() - tail - start);
    m_ribEdit->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                             static_cast<unsigned long>(middle.size()), middle.constData());
    markEdited();
}

void TRibEditForm::markEdited() {
    setWindowTitle(m_fileName + ChangedMarker);
    ++m_changeCount;
    m_ribEdit->SetModified(true);
}

void TRibEditForm::Cut1Click() {
    m_ribEdit->cut();
    markEdited();
}

void TRibEditForm::Copy1Click() {
    m_ribEdit->copy();
}

void TRibEditForm::Paste1Click() {
    m_ribEdit->paste();
    markEdited();
}

void TRibEditForm::Delete1Click() {
    m_ribEdit->removeSelectedText();
    markEdited();
}

void TRibEditForm::Selectall1Click() {
    m_ribEdit->selectAll(true);
}

void TRibEditForm::RIBChanged() {
    if (m_fileLoaded && m_changeCount > 0)
        setWindowTitle(m_fileName + ChangedMarker);
}

void TRibEditForm::OnKeyDown(QKeyEvent*) {
    SelChanged();
}

void TRibEditForm::OnKeyPressed(QKeyEvent*) {
    ++m_changeCount;
    m_ribEdit->SetModified(true);
    SelChanged();
}

void TRibEditForm::SelChanged() {
    if (m_host)
        m_host->ShowCursorPosition(m_ribEdit->CurrentLine(), m_ribEdit->CurrentColumn());
}

bool TRibEditForm::CloseQuery() {
    if (!m_ribEdit->Modified())
        return true;
    switch (m_dialogs->AskSaveChanges(this, m_fileName)) {
    case DocumentDialogs::Answer::Yes:
        try {
            Save1Click();
        } catch (const Error& error) {
            m_dialogs->ShowError(this, error);
            return false;
        }
        // A cancelled save dialog leaves the document unsaved: closing now would lose it.
        return !m_ribEdit->Modified();
    case DocumentDialogs::Answer::No:
        return true;
    case DocumentDialogs::Answer::Cancel:
        break;
    }
    return false;
}

void TRibEditForm::FormClose() {
    if (!m_fileName.isEmpty() && m_host) {
        const QStringList pieces = windowTitle().split(ChangedMarker, Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            m_host->AddRecentFile(pieces.constFirst());
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setAttribute(Qt::WA_DeleteOnClose);
    else
        setAttribute(Qt::WA_DeleteOnClose);
}

void TRibEditForm::closeEvent(QCloseEvent* event) {
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

} // namespace lumenfold
