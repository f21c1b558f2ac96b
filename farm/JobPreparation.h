#pragma once

#include "FarmJob.h"
#include "FrameSelection.h"

#include "ToolSettings.h"
#include "ToolchainProfile.h"

#include <QList>
#include <QString>

namespace lumenfold::farm {

// What the user asked for in the submission dialog, with the settings read when it was made.
struct SubmitRequest {
    QString scene; // a RIB file, or a folder of RIB files (one frame each)
    FrameSelection selection;
    FarmOptions options;
    QString outputFolder; // empty: the scene's folder
    QString jobRoot;      // where job folders are made; empty: outputFolder/lumenfold-jobs
    QString toolchain;
    QString toolDir;
    RenderSettings render;
    QProcessEnvironment environment; // the tool environment's variables for the frames
};

// The frame numbers a scene offers: its FrameBegin numbers, or 1..N for a folder of N RIB files.
// Throws Error when the scene cannot be read.
QList<int> SceneFrames(const QString& scene);

// Makes the job folder of a request: the per-frame RIB files when the toolchain's renderer
// cannot pick frames (or links to the files of a folder), the batch script and the manifest.
// Throws Error saying what failed; a half-made job folder is removed again.
FarmJob PrepareJob(const SubmitRequest& request, const ToolchainProfile& profile);

} // namespace lumenfold::farm
