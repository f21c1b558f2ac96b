#include "BenchRib.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace lumenfold::bench {

QByteArray MakeBenchRib(qsizetype size) {
    QByteArray rib;
    rib.reserve(size + 256);
    rib += "##RenderMan RIB-Structure 1.1\r\nDisplay \"bench.tif\" \"file\" \"rgb\"\r\n"
           "Format 640 480 1\r\nProjection \"perspective\" \"fov\" [40]\r\nWorldBegin\r\n";
    static const char* const primitives[] = {"Sphere 1 -1 1 360", "Cylinder 0.5 0 2 360",
                                             "Torus 1 0.25 0 360 360", "Disk 0 1.5 360"};
    quint32 seed = 7;
    auto next = [&seed](quint32 range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    char line[96];
    while (rib.size() < size) {
        rib += "AttributeBegin\r\n";
        rib += QByteArray::number(next(1000) / 1000.0, 'f', 3)
                   .prepend(" Color [")
                   .append(' ')
                   .append(QByteArray::number(next(1000) / 1000.0, 'f', 2))
                   .append(" 0.5]\r\n");
        const int n =
            std::snprintf(line, sizeof line, " Translate %d %d -%d\r\n %s\r\n",
                          int(next(200)) - 100, int(next(50)), int(next(90)), primitives[next(4)]);
        rib.append(line, n);
        rib += " Surface \"plastic\" \"Ks\" [0.5]\r\n";
        rib += "AttributeEnd\r\n";
    }
    rib += "WorldEnd\r\n";
    return rib;
}

SceneFile::SceneFile()
    : m_path(qEnvironmentVariable("LUMENFOLD_BENCH_FILE", m_dir.filePath("scene.rib"))) {
    if (QFileInfo(m_path).size() >= kSize)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(MakeBenchRib(kSize)) < kSize)
        qFatal("cannot write %s", qPrintable(m_path));
}

qint64 SceneFile::size() const {
    return QFileInfo(m_path).size();
}

SceneFile& Scene() {
    static SceneFile file;
    return file;
}

const QString& ShortLinesPath() {
    struct ShortLinesFile {
        ShortLinesFile() {
            if (QFileInfo(path).size() >= kSize)
                return;
            QByteArray text;
            text.reserve(kSize + 64);
            for (int i = 0; text.size() < kSize; ++i) {
                QByteArray line =
                    "Translate " + QByteArray::number(i % 997) + " 0 1 Sphere 1 -1 1 360 ";
                line += QByteArray(60 - line.size(), '#') + "\r\n";
                text += line;
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) < text.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        const qsizetype kSize = 100LL << 20;
        QTemporaryDir dir;
        QString path = qEnvironmentVariable("LUMENFOLD_BENCH_SHORT_LINES_FILE",
                                            dir.filePath("shortlines.rib"));
    };
    static ShortLinesFile file;
    return file.path;
}

const QString& LongLinePath() {
    struct LongLineFile {
        LongLineFile() {
            QFile file(path);
            QByteArray text = MakeBenchRib(10LL << 20);
            text.replace("\r\n", "  ");
            if (!file.open(QIODevice::WriteOnly) || file.write(text) < text.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        QTemporaryDir dir;
        QString path = dir.filePath("oneline.rib");
    };
    static LongLineFile file;
    return file.path;
}

const QString& JoinableLinesPath() {
    struct JoinableLinesFile {
        JoinableLinesFile() {
            QFile file(path);
            const QByteArray text = MakeBenchRib(30LL << 20);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) < text.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        QTemporaryDir dir;
        QString path = dir.filePath("lines.rib");
    };
    static JoinableLinesFile file;
    return file.path;
}

} // namespace lumenfold::bench
