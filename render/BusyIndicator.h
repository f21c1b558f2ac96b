#pragma once

#include "ToolRunner.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace lumenfold {

// Shown while the program waits for a tool: an application-modal window naming the tool, with
// a running progress bar and Cancel. The other windows keep painting but take no input.
class BusyIndicator : public QDialog, public WaitIndicator {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    void waitStarted(ToolRunner& runner) override;
    void waitEnded(ToolRunner& runner) override;

    QLabel* label() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Escape and the window's close button cancel the tool as well.
    void reject() override;

private:
    void cancelTool();

    QLabel* m_label;
    QPushButton* m_cancel;
    ToolRunner* m_runner = nullptr;
};

} // namespace lumenfold
