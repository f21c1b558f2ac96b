#pragma once

#include "FarmQueue.h"
#include "JobPreparation.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A scene folder, the recording renderer of tests/farm/fixtures and a queue whose frames run
// with them, on the local Slurm (SLURM_CONF) or on this machine.
class FarmFixture {
public:
    explicit FarmFixture(lumenfold::farm::FarmKind kind, const QString& sceneFolderName = "scenes");

    // Writes an animation of frames FrameBegin blocks, each with its own picture.
    QString writeAnimation(const QString& fileName, int frames);
    lumenfold::farm::SubmitRequest request(const QString& scene) const;
    // Prepares and adds the job; the queue submits its frames.
    int submit(const lumenfold::farm::SubmitRequest& request);
    lumenfold::farm::FarmQueue& queue() { return *m_queue; }
    // A queue of a restarted lumenfold: the same environment, nothing followed yet.
    void restartQueue();
    void openGate();
    bool waiting(int frame) const;
    // The arguments the renderer of frame was started with, its program first.
    QStringList recordedArguments(int frame) const;
    int stateCount(int index, lumenfold::farm::FrameState state) const;
    bool allFinal(int index) const;

    QProcessEnvironment environment;
    QString root;   // the scenes' folder
    QString record; // what the recording renderer writes
    lumenfold::farm::FarmKind kind;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<lumenfold::farm::FarmQueue> m_queue;
};
