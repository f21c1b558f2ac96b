#include "BusyIndicator.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumenfold {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QDialog(parent)
    , m_label(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this)) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);
    layout->addWidget(m_label);
    layout->addWidget(bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &BusyIndicator::cancelTool);
}

void BusyIndicator::waitStarted(ToolRunner& runner) {
    m_runner = &runner;
    setWindowTitle(runner.toolName());
    m_label->setText(tr("Running %1 ...").arg(runner.toolName()));
    m_cancel->setEnabled(true);
    show();
    raise();
}

void BusyIndicator::waitEnded(ToolRunner& runner) {
    if (m_runner != &runner)
        return;
    m_runner = nullptr;
    hide();
}

void BusyIndicator::reject() {
    cancelTool();
}

void BusyIndicator::cancelTool() {
    if (!m_runner)
        return;
    m_label->setText(tr("Stopping %1 ...").arg(m_runner->toolName()));
    m_cancel->setEnabled(false);
    m_runner->cancel();
}

} // namespace lumenfold
