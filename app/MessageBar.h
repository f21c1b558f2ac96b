#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;
class QToolButton;

namespace lumenfold {

// A message shown in the main window above the document windows, without a modal box: the
// text, a close button, and an optional time after which it goes by itself. A new message
// replaces the one shown.
class MessageBar : public QFrame {
    Q_OBJECT

public:
    explicit MessageBar(QWidget* parent = nullptr);

    // timeoutMs 0: shown until closed or replaced.
    void showMessage(const QString& text, int timeoutMs);
    QString text() const;
    QToolButton* closeButton() const { return m_close; }

private:
    QLabel* m_label;
    QToolButton* m_close;
    QTimer m_timer;
};

} // namespace lumenfold
