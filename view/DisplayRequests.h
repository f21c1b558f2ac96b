#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumenfold {

// One Display request of a scene, as the frame that renders it sees it.
struct DisplayRequest {
    QString name;          // as written, without a leading "+"
    QString type;          // "file", "tiff", "framebuffer" ...
    QString mode;          // "rgba", "z" ...
    bool additive = false; // the name had a "+": an output beside the others
    int frame = 1;         // the FrameBegin number; 1 without FrameBegin

    // Whether it writes a file (a framebuffer display shows a window instead).
    bool isFile() const;
};

// What a scene asks to be written, frame by frame.
struct SceneOutputs {
    // Every output of every rendered frame (each WorldBegin), in order; a frame without Display
    // writes "ri.tif" (rgba), as the renderer does.
    QList<DisplayRequest> displays;
    // The frame numbers in order, each once.
    QList<int> frames;
    // What could not be read (a binary RIB, a quoted name cut short); empty when all was read.
    QString problem;
};

// Reads the Display requests of ASCII RIB text: options set before a FrameBegin hold for every
// frame, those inside it for that frame only; a Display without "+" replaces the outputs so far.
SceneOutputs ReadSceneOutputs(const QByteArray& rib);

} // namespace lumenfold
