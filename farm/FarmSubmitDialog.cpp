/*
 * Builds the form for submitting a render and the preferences page for its defaults. Both create
 * the same FarmOptionFields, place them with addRows and read them back with read, so ranges and
 * labels agree in the two places. Each adds its own fields around the shared rows. The widgets
 * hold the state: nothing is written to the settings store here, and callers collect the result
 * through fillRequest or values. create must run before addRows and read, because the field
 * pointers are null until then.
 */
#include "FarmSubmitDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

namespace lumenfold::farm {

namespace {

// The range is set before the value because QSpinBox starts at 0 to 99 and would cut a larger
// value down. Qt shows the special text at the minimum, so zeroText fits boxes whose min is 0.
QSpinBox* spin(QWidget* parent, int min, int max, int value, const QString& zeroText = {}) {
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setValue(value);
    if (!zeroText.isEmpty())
        s->setSpecialValueText(zeroText);
    return s;
}

// read() compares the item data, not the translated label, so the data strings must stay "slurm"
// and "local". The index set below depends on the order in which the items are added.
QComboBox* kindBox(QWidget* parent, FarmKind kind) {
    auto* box = new QComboBox(parent);
    box->addItem(QObject::tr("Slurm cluster"), QStringLiteral("slurm"));
    box->addItem(QObject::tr("This machine"), QStringLiteral("local"));
    box->setCurrentIndex(kind == FarmKind::Local ? 1 : 0);
    return box;
}

// Adding edit to the row's layout makes the row its parent, so the caller puts the returned row,
// not edit, into the form.
QWidget* withBrowse(QWidget* parent, QLineEdit* edit, bool folder) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QPushButton(QObject::tr("Browse..."), row);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    // With edit as the context object, the connection ends when edit is destroyed, so the lambda
    // does not outlive the pointer it captured.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, folder] {
        const QString path =
            folder ? QFileDialog::getExistingDirectory(edit, QObject::tr("Folder"), edit->text())
                   : QFileDialog::getOpenFileName(edit, QObject::tr("File"), edit->text());
        // A cancelled file dialog returns an empty path, and the old text then stays.
        if (!path.isEmpty())
            edit->setText(path);
    });
    return row;
}

} // namespace

void FarmOptionFields::create(QWidget* parent, const FarmOptions& options) {
    kind = kindBox(parent, options.kind);
    partition = new QLineEdit(options.partition, parent);
    partition->setPlaceholderText(QObject::tr("the cluster's default"));
    cpus = spin(parent, 1, 4096, options.cpusPerFrame);
    memory = spin(parent, 0, 1 << 30, options.memoryMb, QObject::tr("the cluster's default"));
    memory->setSuffix(QObject::tr(" MB"));
    time = spin(parent, 0, 525600, options.timeLimitMin, QObject::tr("no limit"));
    time->setSuffix(QObject::tr(" min"));
}

// afterPartition is called before this returns and is not kept, so a callback may capture the
// caller's locals by reference.
void FarmOptionFields::addRows(QFormLayout* form,
                               const std::function<void()>& afterPartition) const {
    form->addRow(QObject::tr("Fa&rm:"), kind);
    form->addRow(QObject::tr("&Partition:"), partition);
    if (afterPartition)
        afterPartition();
    form->addRow(QObject::tr("&CPUs per frame:"), cpus);
    form->addRow(QObject::tr("&Memory per frame:"), memory);
    form->addRow(QObject::tr("&Time limit per frame:"), time);
}

void FarmOptionFields::read(FarmOptions& options) const {
    options.kind = kind->currentData().toString() == u"local" ? FarmKind::Local : FarmKind::Slurm;
    options.partition = partition->text().trimmed();
    options.cpusPerFrame = cpus->value();
    options.memoryMb = memory->value();
    options.timeLimitMin = time->value();
}

FarmSubmitDialog::FarmSubmitDialog(const QString& scene, const QList<int>& frames,
                                   const FarmSettings& defaults, QWidget* parent)
    : QDialog(parent)
    , m_defaults(defaults) {
    setWindowTitle(tr("Render on farm: %1").arg(QFileInfo(scene).fileName()));
    // The ends of the list serve as the bounds of the range, so frames must be in ascending order.
    // An empty list gives 1 to 1.
    const int first = frames.isEmpty() ? 1 : frames.first();
    const int last = frames.isEmpty() ? 1 : frames.last();
    m_all = new QCheckBox(tr("&All %1 frames (%2 to %3)").arg(frames.size()).arg(first).arg(last),
                          this);
    m_all->setChecked(true);
    m_first = spin(this, first, last, first);
    m_last = spin(this, first, last, last);
    // The largest step spans the whole range: for frames 1 to 240 it is 240, which takes just the
    // first frame.
    m_step = spin(this, 1, qMax(1, last - first + 1), 1);
    // m_all was checked before these connections exist, so its signal has not reached the boxes
    // and they are disabled by hand. Later its checked state goes straight into setDisabled.
    for (QSpinBox* s : {m_first, m_last, m_step}) {
        s->setEnabled(false);
        connect(m_all, &QCheckBox::toggled, s, &QWidget::setDisabled);
    }
    // Raising the first frame past the last pulls the last along: with a range of 10 to 40,
    // setting first to 50 makes it 50 to 50.
    connect(m_first, &QSpinBox::valueChanged, m_last, [this](int v) {
        if (m_last->value() < v)
            m_last->setValue(v);
    });
    m_fields.create(this, defaults.options);
    m_throttle = spin(this, 0, 100000, defaults.options.throttle, tr("as many as fit"));
    // A scene that is itself a folder is its own default output folder; for a file it is the
    // folder that holds it.
    m_output =
        new QLineEdit(QFileInfo(scene).isDir() ? scene : QFileInfo(scene).absolutePath(), this);
    m_output->setToolTip(tr("A folder every node of the cluster sees under the same path."));
    auto* range = new QWidget(this);
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->addWidget(m_first);
    rangeLayout->addWidget(m_last);
    rangeLayout->addWidget(m_step);

    auto* form = new QFormLayout;
    form->addRow(m_all);
    form->addRow(tr("&Frames (first, last, step):"), range);
    m_fields.addRows(form);
    form->addRow(tr("At m&ost at once:"), m_throttle);
    form->addRow(tr("O&utput folder:"), withBrowse(this, m_output, true));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Submit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void FarmSubmitDialog::fillRequest(SubmitRequest& r) const {
    r.selection = {m_all->isChecked(), m_first->value(), m_last->value(), m_step->value()};
    // Starting from the defaults carries over options that have no field in this dialog, such as
    // slurmConf. The fields and the throttle then overwrite their own values, so this copy must
    // come first.
    r.options = m_defaults.options;
    m_fields.read(r.options);
    r.options.throttle = m_throttle->value();
    r.outputFolder = m_output->text();
    r.jobRoot = m_defaults.jobRoot;
}

FarmPrefsPage::FarmPrefsPage(const FarmSettings& v, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FarmPage"));
    m_fields.create(this, v.options);
    m_slurmConf = new QLineEdit(v.options.slurmConf, this);
    m_slurmConf->setPlaceholderText(tr("the system's (/etc/slurm/slurm.conf)"));
    // The page is narrow: the hints are cut there, so they are also the fields' tips.
    m_slurmConf->setToolTip(m_slurmConf->placeholderText());
    m_jobRoot = new QLineEdit(v.jobRoot, this);
    m_jobRoot->setPlaceholderText(tr("lumenfold-jobs in the output folder"));
    m_jobRoot->setToolTip(m_jobRoot->placeholderText());
    auto* form = new QFormLayout(this);
    // The callback puts the Slurm configuration right below the partition, in the middle of the
    // shared rows.
    m_fields.addRows(form, [&] {
        form->addRow(tr("&Slurm configuration:"), withBrowse(this, m_slurmConf, false));
    });
    form->addRow(tr("&Job folders in:"), withBrowse(this, m_jobRoot, true));
}

// Starts from a fresh FarmSettings, so an option without a field on this page, such as the
// throttle, has its default value and not the one passed to the constructor.
FarmSettings FarmPrefsPage::values() const {
    FarmSettings v;
    m_fields.read(v.options);
    v.options.slurmConf = m_slurmConf->text();
    v.jobRoot = m_jobRoot->text();
    return v;
}

} // namespace lumenfold::farm
