#pragma once

#include "FarmSettings.h"
#include "JobPreparation.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace lumenfold::farm {

// The fields the dialog and the preferences page share: farm, partition, CPUs, memory and time
// limit per frame.
struct FarmOptionFields {
    QComboBox* kind = nullptr;
    QLineEdit* partition = nullptr;
    QSpinBox* cpus = nullptr;
    QSpinBox* memory = nullptr;
    QSpinBox* time = nullptr;

    void create(QWidget* parent, const FarmOptions& options);
    // Their rows in order; afterPartition adds rows of its own after the partition.
    void addRows(QFormLayout* form, const std::function<void()>& afterPartition = {}) const;
    // The fields into options (the others left as they are).
    void read(FarmOptions& options) const;
};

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
    FarmOptionFields m_fields;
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
    FarmOptionFields m_fields;
    QLineEdit* m_slurmConf;
    QLineEdit* m_jobRoot;
};

} // namespace lumenfold::farm
