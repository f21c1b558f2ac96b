#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumenfold::farm {

// One FrameBegin ... FrameEnd block of a RIB file.
struct RibFrame {
    int number = 1;
    qsizetype begin = 0; // offset of its FrameBegin
    qsizetype end = 0;   // offset just after its FrameEnd (the end of the file when it has none)
    // The file of its first Display (from the part before the first frame when the frame has
    // none); empty when it names only a window ("framebuffer") or no Display at all.
    QString picture;
};

// The frames of a RIB file. A file without FrameBegin is one frame numbered 1 covering all of it.
struct RibFrameIndex {
    qsizetype prologueEnd = 0; // everything before the first FrameBegin
    bool framed = false;       // the file has FrameBegin blocks
    QList<RibFrame> frames;

    QList<int> numbers() const;
    const RibFrame* find(int number) const;
};

// Reads the requests of RIB text (comments and strings understood, so a "FrameBegin" inside
// either is no frame). Throws Error when a frame number appears twice, is not a whole number, or
// a FrameBegin opens inside another frame.
RibFrameIndex IndexRibFrames(const QByteArray& rib);

// The RIB of one frame on its own: the part before the first FrameBegin, then the frame.
QByteArray FrameRib(const QByteArray& rib, const RibFrameIndex& index, const RibFrame& frame);

} // namespace lumenfold::farm
