#pragma once

#include "FarmSettings.h"
#include "JobPreparation.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace lumenfold::farm {

// Render on farm: which frames (all, a range, a step), where (Slurm or this machine), the
// partition, CPUs, memory and time limit per frame, at most how many at once, and the output
// folder. Starts from the [Farm] settings.
class FarmSubmitDialog : public QDialog {
    Q_OBJECT

public:
    FarmSubmitDialog(const QString& scene, const QList<int>& frames, const FarmSettings& defaults,
                     QWidget* parent = nullptr);

    // The request's frames, farm options and output folder as the dialog holds them.
    void fillRequest(SubmitRequest& request) const;

private:
    QCheckBox* m_all;
    QSpinBox* m_first;
    QSpinBox* m_last;
    QSpinBox* m_step;
    QComboBox* m_kind;
    QLineEdit* m_partition;
    QSpinBox* m_cpus;
    QSpinBox* m_memory;
    QSpinBox* m_time;
    QSpinBox* m_throttle;
    QLineEdit* m_output;
    FarmSettings m_defaults;
};

// The Farm page of the preferences: the [Farm] settings.
class FarmPrefsPage : public QWidget {
    Q_OBJECT

public:
    explicit FarmPrefsPage(const FarmSettings& values, QWidget* parent = nullptr);
    FarmSettings values() const;

private:
    QComboBox* m_kind;
    QLineEdit* m_partition;
    QLineEdit* m_slurmConf;
    QSpinBox* m_cpus;
    QSpinBox* m_memory;
    QSpinBox* m_time;
    QLineEdit* m_jobRoot;
};

} // namespace lumenfold::farm
