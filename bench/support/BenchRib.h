#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace lumenfold::bench {

// A RIB scene of about size bytes with CR LF line ends: a header and one attribute block per
// object, with varying colours, positions and primitives. "At" starts every "AttributeBegin" and
// "AttributeEnd" and nothing else, about 1.6 million times in 100 MB; "Displacement" never
// occurs, in any case.
QByteArray MakeBenchRib(qsizetype size);

// The benchmarks' 100 MiB scene (MakeBenchRib), written once per process into a temporary folder;
// LUMENFOLD_BENCH_FILE names a file to use and keep instead, e.g. to time other programs on the
// same bytes.
class SceneFile {
public:
    static constexpr qint64 kSize = 100LL << 20;
    SceneFile();
    const QString& path() const { return m_path; }
    qint64 size() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The process's scene, written on first use.
SceneFile& Scene();

// 100 MiB of RIB in short lines, 62 bytes each with their CR LF (about 1.7 million lines),
// written on first use; LUMENFOLD_BENCH_SHORT_LINES_FILE names a file to use and keep instead.
const QString& ShortLinesPath();

// A scene of about 10 MiB on one line, with no line break (line ends written as two blanks),
// written on first use: the case where laying out the whole line made each key take seconds.
const QString& LongLinePath();

// A scene of about 30 MiB in its short lines, written on first use: the file whose line ends a
// replace all joins into one line.
const QString& JoinableLinesPath();

} // namespace lumenfold::bench
