#include "MainForm.h"

#include "RibEditForm.h"
#include "Session.h"
#include "SettingsStore.h"
#include "Wallpaper.h"

#include <QFileInfo>
#include <QMdiSubWindow>

namespace lumenfold {

void TMainForm::SaveSession(SettingsStore& store) {
    Session session;
    for (QMdiSubWindow* child : m_wallpaper->subWindowList(QMdiArea::CreationOrder)) {
        auto* form = qobject_cast<TRibEditForm*>(child->widget());
        if (!form || form->FileName().isEmpty() || !form->FileLoaded())
            continue;
        SessionDocument doc;
        doc.path = form->FileName();
        doc.caret = form->RIBEdit()->SelStart();
        doc.firstLine =
            int(form->RIBEdit()->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
        doc.place = child->geometry();
        if (child == m_wallpaper->activeSubWindow())
            session.active = int(session.documents.size());
        session.documents.push_back(doc);
    }
    session.write(store);
}

void TMainForm::RestoreSession() {
    // The setting was read into the View menu's entry when the window was made.
    if (!m_reopenDocuments->isChecked())
        return;
    Session session;
    RunCommand([&session] { session = Session::read(SettingsStore()); });
    QMdiSubWindow* active = nullptr;
    for (int i = 0; i < int(session.documents.size()); ++i) {
        const SessionDocument& doc = session.documents[size_t(i)];
        // A file gone since is left out, not reported as an error at every start.
        if (!QFileInfo(doc.path).isFile())
            continue;
        RunCommand([&] {
            TRibEditForm* form = OpenDocument(doc.path);
            auto* child = qobject_cast<QMdiSubWindow*>(form->parentWidget());
            if (child && doc.place.isValid())
                child->setGeometry(doc.place);
            TSRichEdit* edit = form->RIBEdit();
            edit->SetSelStart(std::min<qsizetype>(doc.caret, edit->TextLength()));
            edit->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                                static_cast<unsigned long>(doc.firstLine));
            if (i == session.active)
                active = child;
        });
    }
    if (active)
        m_wallpaper->setActiveSubWindow(active);
}

} // namespace lumenfold
