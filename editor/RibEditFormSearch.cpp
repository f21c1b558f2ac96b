#include "DocumentDialogs.h"
#include "RibEditForm.h"
#include "TextSearch.h"

#include <QCoreApplication>

#include <algorithm>

namespace lumenfold {

namespace {

// The editor's text from position from to its end, in place: the view stays valid until the
// text changes. Asking only for the part after the position leaves Scintilla's gap where it is
// when it lies before it, so a search after an edit moves no text.
QByteArrayView TextFrom(const TSRichEdit* edit, qsizetype from) {
    const qsizetype length = edit->TextLength();
    from = std::clamp<qsizetype>(from, 0, length);
    if (from == length)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(edit->SendScintilla(
        QsciScintillaBase::SCI_GETRANGEPOINTER, ulong(from), long(length - from)));
    return QByteArrayView(bytes, length - from);
}

// Whether the selection holds the search text, ignoring case, without copying a large selection.
bool SelectionHolds(const TSRichEdit* edit, const QByteArray& searchText) {
    return edit->SelLength() == searchText.size() &&
           EqualsIgnoringCase(TextFrom(edit, edit->SelStart()).first(searchText.size()),
                              searchText);
}

QString NotFoundMessage(const QByteArray& searchText, bool caseSensitive) {
    const QByteArray shown = caseSensitive ? searchText : AsciiLower(searchText);
    return QCoreApplication::translate("TRibEditForm", "\"%1\" cannot be found")
        .arg(QString::fromUtf8(shown));
}

} // namespace

void TRibEditForm::ReplaceAndFind(const QByteArray& searchText, const QByteArray& replacement,
                                  bool caseSensitive) {
    TSRichEdit* edit = m_ribEdit;
    const qsizetype length = searchText.size();

    if (m_replaceAllActive) {
        // The rest of a replace-all loop ("while ReplaceAllActive, ReplaceAndFind") in one pass
        // over the text: one undo step, no notification or repaint per occurrence, and the
        // result the passes would give, down to the selection and the one message at the end.
        // The text goes in with the document's line ends, as SetSelText would put it.
        const QByteArray inserted = edit->WithLineEnds(replacement);
        ReplaceAllDocument document;
        document.length = edit->TextLength();
        document.textFrom = [edit](qsizetype from) { return TextFrom(edit, from); };
        document.replace = [edit](qsizetype start, qsizetype end, QByteArrayView bytes) {
            edit->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, ulong(start), long(end));
            edit->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, ulong(bytes.size()),
                                bytes.data());
        };
        edit->BeginBulkChange();
        edit->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
        ReplaceAllResult result;
        try {
            result = ReplaceAll(document, edit->SelStart(), edit->SelLength(), searchText, inserted,
                                caseSensitive, kReplaceAllChunkSize);
        } catch (...) {
            edit->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
            edit->EndBulkChange(true);
            m_replaceAllActive = false;
            throw;
        }
        edit->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
        edit->EndBulkChange(result.replaced > 0);
        edit->SetSelection(result.selStart, result.selStart + result.selLength);
        // A replace all that joined lines into a long one: styled before the scroll lays it out.
        edit->LayOutLongLine(int(
            edit->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, ulong(result.selStart))));
        edit->ScrollCaret();
    } else {
        // The selection is compared ignoring case in both modes, so a hand-made selection of
        // another spelling is replaced too. The replacement goes in as typed.
        if (!replacement.isEmpty() && SelectionHolds(edit, searchText))
            edit->SetSelText(replacement);
        // Skip the occurrence still selected, so that a repeated Find moves on.
        if (SelectionHolds(edit, searchText)) {
            const qsizetype start = edit->SelStart();
            edit->SetSelStart(start + length);
            edit->SetSelLength(length);
        }
        const qsizetype start = edit->SelStart();
        const qsizetype found = FindText(TextFrom(edit, start), searchText, 0, caseSensitive);
        if (found >= 0) {
            const qsizetype position = start + found;
            edit->setFocus();
            edit->SetSelection(position, position + length);
            edit->ScrollCaret();
            return;
        }
    }
    m_dialogs->ShowMessage(this, NotFoundMessage(searchText, caseSensitive));
    m_replaceAllActive = false;
    edit->setFocus();
}

void TRibEditForm::FindNextMatch(const QByteArray& searchText, bool caseSensitive) {
    ReplaceAndFind(searchText, QByteArray(), caseSensitive);
}

void TRibEditForm::JumpTo(int column, int line) {
    m_ribEdit->setFocus();
    m_ribEdit->GoToLine(line);
    m_ribEdit->GoToColumn(column);
    m_ribEdit->ScrollLineToTop(line);
}

} // namespace lumenfold
