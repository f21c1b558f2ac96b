#include "BusyIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumenfold {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this)) {
    setObjectName(QStringLiteral("BusyIndicator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setMaximumWidth(80);
    bar->setAccessibleName(tr("Tool running"));
    layout->addWidget(m_label);
    layout->addWidget(bar);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &BusyIndicator::cancelTool);
    hide();
}

void BusyIndicator::waitStarted(ToolRunner& runner) {
    m_runners.removeAll(&runner);
    m_runners.append(&runner);
    showLatest();
}

void BusyIndicator::waitEnded(ToolRunner& runner) {
    if (m_runners.removeAll(&runner) == 0)
        return;
    showLatest();
}

void BusyIndicator::showLatest() {
    if (m_runners.isEmpty()) {
        hide();
        return;
    }
    ToolRunner* runner = m_runners.constLast();
    m_label->setText(tr("Running %1 ...").arg(runner->toolName()));
    m_cancel->setAccessibleName(tr("Cancel %1").arg(runner->toolName()));
    m_cancel->setEnabled(true);
    show();
}

void BusyIndicator::cancelTool() {
    if (m_runners.isEmpty())
        return;
    ToolRunner* runner = m_runners.constLast();
    m_label->setText(tr("Stopping %1 ...").arg(runner->toolName()));
    m_cancel->setEnabled(false);
    runner->cancel();
}

} // namespace lumenfold
