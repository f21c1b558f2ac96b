/*
 * Lists recovered documents with check boxes and carries out the user's choice on the checked
 * ones. Row N of the list stands for element N of the document vector, so the list is rebuilt
 * whenever that vector changes. An action hands a document to the recover signal if asked, deletes
 * its journal, and keeps the rest for another round until none are left. The documents hold their
 * journals' locks for as long as the dialog keeps them.
 */
#include "RecoveryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumenfold::journal {

RecoveryDialog::RecoveryDialog(std::vector<RecoveredDocument> documents, QWidget* parent)
    : QDialog(parent)
    , m_documents(std::move(documents)) {
    setWindowTitle(tr("Recover unsaved changes"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("lumenfold ended without saving these documents. Recover opens "
                                "each checked document with its changes, unsaved; Discard "
                                "deletes their changes; Later keeps them for the next start."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_list = new QTreeWidget;
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("Document"), tr("Last edited"), tr("Recovering gives")});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->header()->setStretchLastSection(true);
    intro->setBuddy(m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox;
    m_recover = buttons->addButton(tr("&Recover"), QDialogButtonBox::AcceptRole);
    m_discard = buttons->addButton(tr("&Discard"), QDialogButtonBox::DestructiveRole);
    m_later = buttons->addButton(tr("&Later"), QDialogButtonBox::RejectRole);
    m_recover->setDefault(true);
    layout->addWidget(buttons);
    // The buttons act on the checked rows and keep the dialog open while rows are left.
    disconnect(buttons, nullptr, this, nullptr);
    connect(m_recover, &QPushButton::clicked, this, [this] { act(true); });
    connect(m_discard, &QPushButton::clicked, this, [this] { act(false); });
    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
    // Filling the list fires this signal too, while rows are still being added. That works because
    // the buttons exist by now and there are never more rows than documents.
    connect(m_list, &QTreeWidget::itemChanged, this, &RecoveryDialog::updateButtons);
    fill();
    resize(900, 320);
}

QString RecoveryDialog::outcomeText(const RecoveredDocument& document) {
    QString text;
    // Nothing was rebuilt, so line counts would say nothing; the note gives the reason.
    if (document.outcome == RecoveredDocument::Outcome::Lost)
        return document.note;
    text = tr("+%1 \u2212%2 lines").arg(document.linesAdded).arg(document.linesRemoved);
    if (document.outcome == RecoveredDocument::Outcome::ChangedBase)
        text += QLatin1Char(' ') +
                tr("(the file changed on disk since: opens as a new untitled document)");
    if (!document.note.isEmpty())
        text += QLatin1Char(' ') + document.note;
    return text;
}

void RecoveryDialog::fill() {
    m_list->clear();
    for (const RecoveredDocument& document : m_documents) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, document.name());
        item->setText(1, QLocale().toString(document.lastEdited, QLocale::ShortFormat));
        item->setText(2, outcomeText(document));
        item->setToolTip(0, document.name());
        item->setToolTip(2, outcomeText(document));
        const bool recoverable = document.outcome != RecoveredDocument::Outcome::Lost;
        // Replaces the default flags, so the cells cannot be edited or dragged. Lost rows stay
        // checkable, so that Discard can delete them.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Lost rows start unchecked, so their journals are deleted only after the user ticks them
        // and chooses Discard.
        item->setCheckState(0, recoverable ? Qt::Checked : Qt::Unchecked);
    }
    for (int column = 0; column < 2; ++column)
        m_list->resizeColumnToContents(column);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // Needed for an empty list as well, where no item has changed to set the buttons.
    updateButtons();
}

void RecoveryDialog::updateButtons() {
    bool anyChecked = false;
    bool anyRecoverable = false;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        if (m_list->topLevelItem(row)->checkState(0) != Qt::Checked)
            continue;
        anyChecked = true;
        // Checking just a Lost row enables Discard but not Recover.
        anyRecoverable |= m_documents[size_t(row)].outcome != RecoveredDocument::Outcome::Lost;
    }
    m_recover->setEnabled(anyRecoverable);
    m_discard->setEnabled(anyChecked);
}

void RecoveryDialog::act(bool recover) {
    std::vector<RecoveredDocument> kept;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        RecoveredDocument& document = m_documents[size_t(row)];
        const bool checked = m_list->topLevelItem(row)->checkState(0) == Qt::Checked;
        const bool lost = document.outcome == RecoveredDocument::Outcome::Lost;
        // With one good and one Lost row checked and a third unchecked, Recover handles the first
        // and keeps two; Discard would delete both checked ones and keep one.
        if (!checked || (recover && lost)) {
            kept.push_back(std::move(document));
            continue;
        }
        // The parameter hides the signal of the same name, hence this->. The handler must take
        // what it needs before it returns, since the journal is deleted right after.
        if (recover)
            emit this->recover(document);
        document.discard();
    }
    // Must come before fill(), which reads the rows from m_documents. Replacing the vector also
    // destroys the settled documents and so releases their locks.
    m_documents = std::move(kept);
    // With nothing left to decide the dialog closes as accepted, whereas Later closes it as
    // rejected.
    if (m_documents.empty()) {
        accept();
        return;
    }
    fill();
}

} // namespace lumenfold::journal
