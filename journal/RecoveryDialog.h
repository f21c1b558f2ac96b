#pragma once

#include "Recovery.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;

namespace lumenfold::journal {

// Offers back the documents of journals whose lumenfold is gone, in one list: each with its
// path, when it was last edited and what recovering gives. Recover and Discard act on the
// checked documents; Later closes the dialog and keeps the journals that are left.
class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecoveryDialog(std::vector<RecoveredDocument> documents, QWidget* parent = nullptr);

    // "+3 −1 lines", and what else the user should know of the document.
    static QString outcomeText(const RecoveredDocument& document);
    int remaining() const { return int(m_documents.size()); }

signals:
    // Open the document; its journal is deleted when the handler returns.
    void recover(lumenfold::journal::RecoveredDocument& document);

private:
    void fill();
    void act(bool recover);
    void updateButtons();

    std::vector<RecoveredDocument> m_documents;
    QTreeWidget* m_list;
    QPushButton* m_recover;
    QPushButton* m_discard;
    QPushButton* m_later;
};

} // namespace lumenfold::journal
