#pragma once

#include "ToolRunner.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lumenfold {

// Shown in the main window's status bar while jobs run whose end the program waits for (the
// compile, the inspector, the preview, a wallpaper conversion): names the latest tool, with a
// running progress bar and Cancel, which ends that tool. It is no modal window: the windows stay
// usable meanwhile.
class BusyIndicator : public QWidget, public WaitIndicator {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    void waitStarted(ToolRunner& runner) override;
    void waitEnded(ToolRunner& runner) override;

    QLabel* label() const { return m_label; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void cancelTool();
    void showLatest();

    QLabel* m_label;
    QPushButton* m_cancel;
    // The running jobs in the order they started; the last is shown.
    QList<ToolRunner*> m_runners;
};

} // namespace lumenfold
