#include "Bvh.h"
#include "Cores.h"
#include "ImageOutput.h"
#include "Interpreter.h"
#include "Mesh.h"
#include "Renderer.h"
#include "Rendrib.h"
#include "TextureFiles.h"

#include <QDir>
#include <QFile>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sched.h>

#include "TestData.h"

#include <tiffio.h>

using namespace lumenfold;
using rib::Image;

namespace {

// Renders every frame of a RIB text at 21 x 21 (pixel 10, 10 is the centre) and keeps the last.
struct Rendered {
    Image image;
    rib::Scene scene;
    std::vector<std::string> notes;
};

// The bytes as they stand: binary RIB must not pass through a text conversion.
Rendered renderBytes(const QByteArray& bytes, rib::RenderSettings settings = {}) {
    Rendered out;
    rib::Interpreter interp(
        [&](rib::Scene& scene) {
            out.scene = scene;
            rib::Renderer renderer(out.scene, settings);
            rib::RenderStats stats;
            renderer.render(out.image, stats);
        },
        [&](int, const std::string& note) { out.notes.push_back(note); });
    interp.run(("Format 21 21 1\n" + bytes).toStdString());
    return out;
}

Rendered render(const QString& text, rib::RenderSettings settings = {}) {
    return renderBytes(text.toUtf8(), settings);
}

const char* kDistantLight = "LightSource \"distantlight\" 1 \"intensity\" 1 \"to\" [0 0 1]\n";

} // namespace

class TestRibCore : public QObject {
    Q_OBJECT

private slots:
    // A frame given fewer cores than the machine has (a Slurm task, taskset) renders on as many
    // threads as it was given.
    void usableCoresFollowTheAffinity() {
        cpu_set_t all;
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        QCOMPARE(rib::usableCores(), CPU_COUNT(&all));
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        const int given = rib::usableCores();
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QCOMPARE(given, 1);
    }
    // Every leaf the ray reaches is handed over once, however small the hierarchy: one of a
    // single leaf (a scene of a few shapes) was met once for every slot of its node.
    void hierarchyMeetsEachLeafOnce_data() {
        QTest::addColumn<int>("items");
        QTest::newRow("one item: a single leaf") << 1;
        QTest::newRow("three items") << 3;
        QTest::newRow("forty items: several levels") << 40;
    }
    void hierarchyMeetsEachLeafOnce() {
        QFETCH(int, items);
        // Boxes one behind the other along the ray.
        std::vector<rib::BoxF> boxes;
        for (int k = 0; k < items; ++k)
            boxes.push_back(rib::BoxF::around({-0.5, -0.5, 4.0 + 2 * k}, {0.5, 0.5, 5.0 + 2 * k}));
        rib::Bvh bvh;
        bvh.build(boxes, 1);
        std::vector<int32_t> firsts;
        int seen = 0;
        bvh.traverse({0, 0, 0}, {0, 0, 1}, 1000, [&](int32_t first, int32_t count, double tmax) {
            firsts.push_back(first);
            seen += count;
            return tmax;
        });
        std::sort(firsts.begin(), firsts.end());
        QVERIFY(std::adjacent_find(firsts.begin(), firsts.end()) == firsts.end());
        QCOMPARE(seen, items);
    }
    void pixels_data() {
        QTest::addColumn<QString>("rib");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QList<double>>("rgba");
        QString sphere = "AttributeBegin Translate 0 0 5 Sphere 0.5 -0.5 0.5 360 AttributeEnd\n";
        QTest::newRow("constant shows the colour")
            << "WorldBegin Color [1 0.5 0.25] Surface \"constant\"\n" + sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 0.5, 0.25, 1};
        QTest::newRow("background stays empty")
            << "WorldBegin Surface \"constant\"\n" + sphere + "WorldEnd" << QPoint(0, 0)
            << QList<double>{0, 0, 0, 0};
        QTest::newRow("matte facing a distant light")
            << "WorldBegin " + QString(kDistantLight) + "Color [0.5 0.5 0.5] Surface \"matte\"\n" +
                   sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0.5, 0.5, 1};
        QTest::newRow("ambient light times Ka")
            << "WorldBegin LightSource \"ambientlight\" 1 \"intensity\" 0.25\n"
               "Surface \"matte\" \"Ka\" 2\n" +
                   sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0.5, 0.5, 1};
        QTest::newRow("point light falls off with distance squared")
            << "WorldBegin LightSource \"pointlight\" 1 \"intensity\" 4 \"from\" [0 0 0]\n"
               "Surface \"matte\" Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("light outside the spot cone")
            << "WorldBegin LightSource \"spotlight\" 1 \"intensity\" 4 \"from\" [0 0 0] "
               "\"to\" [0 1 0] Surface \"matte\" Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] "
               "WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 0, 1};
        QTest::newRow("light inside the spot cone")
            << "WorldBegin LightSource \"spotlight\" 1 \"intensity\" 4 \"from\" [0 0 0] "
               "\"to\" [0 0 1] Surface \"matte\" Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] "
               "WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("metal takes the highlight from Cs")
            << "WorldBegin " + QString(kDistantLight) +
                   "Color [1 0 0] Surface \"metal\" \"Ks\" 0.5\n" + sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0, 0, 1};
        QTest::newRow("plastic adds a white highlight")
            << "WorldBegin " + QString(kDistantLight) + "Color [1 0 0] Surface \"plastic\"\n" +
                   sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 0.5, 0.5, 1};
        QTest::newRow("unknown shader drawn with defaultsurface")
            << "WorldBegin " + QString(kDistantLight) + "Color [1 0 0] Surface \"wood\"\n" +
                   sphere + "WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 0, 0, 1};
        QTest::newRow("half-transparent layer over an opaque one")
            << "WorldBegin Surface \"constant\"\n"
               "AttributeBegin Opacity [0.5 0.5 0.5] Color [1 0 0] "
               "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] AttributeEnd\n"
               "Color [0 0 1] Polygon \"P\" [-1 -1 4  -1 1 4  1 1 4  1 -1 4] WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0, 0.5, 1};
        QString plane = "Polygon \"P\" [-1 -1 5  -1 1 5  1 1 5  1 -1 5]\n";
        QString occluder = "AttributeBegin Translate -0.5 0 3 Disk 0 0.3 360 AttributeEnd\n";
        QString slanted = "LightSource \"distantlight\" 1 \"to\" [0.5 0 1]\n";
        QTest::newRow("shadows off: the plane is lit behind the disk")
            << "WorldBegin " + slanted + "Surface \"matte\"\n" + occluder + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0.894427, 0.894427, 0.894427, 1};
        QTest::newRow("shadows on: the disk shadows the plane")
            << "WorldBegin Attribute \"light\" \"shadows\" \"on\"\n" + slanted +
                   "Surface \"matte\"\n" + occluder + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0, 0, 0, 1};
        QTest::newRow("a disk that casts no shadow")
            << "WorldBegin Attribute \"light\" \"shadows\" \"on\"\n" + slanted +
                   "Surface \"matte\"\nAttributeBegin Attribute \"render\" \"casts_shadows\" "
                   "\"none\"\n" +
                   occluder + "AttributeEnd\n" + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0.894427, 0.894427, 0.894427, 1};
        QTest::newRow("a half-opaque disk lets half the light through")
            << "WorldBegin Attribute \"light\" \"shadows\" \"on\"\n" + slanted +
                   "Surface \"matte\"\nAttributeBegin Opacity [0.5 0.5 0.5]\n" + occluder +
                   "AttributeEnd\n" + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0.447214, 0.447214, 0.447214, 1};
        QTest::newRow("a disk that casts no shadow in front of one that does")
            << "WorldBegin Attribute \"light\" \"shadows\" \"on\"\n" + slanted +
                   "Surface \"matte\"\nAttributeBegin Attribute \"render\" \"casts_shadows\" "
                   "\"none\"\nTranslate 0.25 0 1\n" +
                   occluder + "AttributeEnd\n" + occluder + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0, 0, 0, 1};
        QTest::newRow("shadows only from lights declared after the attribute")
            << "WorldBegin " + slanted +
                   "Attribute \"light\" \"shadows\" \"on\"\n"
                   "Surface \"matte\"\n" +
                   occluder + plane + "WorldEnd"
            << QPoint(15, 10) << QList<double>{0.894427, 0.894427, 0.894427, 1};
        QString front = "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2]";
        QString back = "Polygon \"P\" [-1 -1 2  1 -1 2  1 1 2  -1 1 2]";
        QTest::newRow("one-sided, facing the camera")
            << "WorldBegin Surface \"constant\" Sides 1 " + front + " WorldEnd" << QPoint(10, 10)
            << QList<double>{1, 1, 1, 1};
        QTest::newRow("one-sided, facing away")
            << "WorldBegin Surface \"constant\" Sides 1 " + back + " WorldEnd" << QPoint(10, 10)
            << QList<double>{0, 0, 0, 0};
        QTest::newRow("two-sided, facing away")
            << "WorldBegin Surface \"constant\" Sides 2 " + back + " WorldEnd" << QPoint(10, 10)
            << QList<double>{1, 1, 1, 1};
        QTest::newRow("right-handed orientation turns the front")
            << "WorldBegin Surface \"constant\" Sides 1 Orientation \"rh\" " + back + " WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QString disk = "WorldBegin Surface \"constant\" Translate 0 0 %1 Disk 0 0.5 360 WorldEnd";
        QTest::newRow("orthographic: 5 pixels of radius at any depth")
            << disk.arg(2) << QPoint(10, 6) << QList<double>{1, 1, 1, 1};
        QTest::newRow("perspective 90: the disk at depth 2 is smaller")
            << "Projection \"perspective\" \"fov\" 90 " + disk.arg(2) << QPoint(10, 6)
            << QList<double>{0, 0, 0, 0};
        QTest::newRow("perspective 90: the disk at depth 1")
            << "Projection \"perspective\" \"fov\" 90 " + disk.arg(1) << QPoint(10, 6)
            << QList<double>{1, 1, 1, 1};
        QTest::newRow("camera transform before WorldBegin")
            << "Translate 0.5 0 0 " + disk.arg(2) << QPoint(15, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("TransformEnd restores the transformation")
            << "WorldBegin Surface \"constant\" TransformBegin Translate 0.5 0 0 TransformEnd "
               "Translate 0 0 2 Disk 0 0.2 360 WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("Scale")
            << "WorldBegin Surface \"constant\" Translate 0 0 2 Scale 2 2 2 Disk 0 0.4 360 "
               "WorldEnd"
            << QPoint(10, 3) << QList<double>{1, 1, 1, 1};
        QTest::newRow("Concat")
            << "WorldBegin Surface \"constant\" Concat [1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 2 1] "
               "Disk 0 0.2 360 WorldEnd"
            << QPoint(15, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("Identity inside the world goes back to world space")
            << "Translate 0.5 0 0 WorldBegin Surface \"constant\" Translate -0.5 0 0 Identity "
               "Translate 0 0 2 Disk 0 0.2 360 WorldEnd"
            << QPoint(15, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("Rotate")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Rotate 90 0 0 1 "
               "Translate 0.5 0 0 Disk 0 0.2 360 WorldEnd"
            << QPoint(10, 5) << QList<double>{1, 1, 1, 1};
        QTest::newRow("partial sphere: the upper half is there")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Sphere 0.9 -0.9 0.9 180 WorldEnd"
            << QPoint(10, 5) << QList<double>{1, 1, 1, 1};
        QTest::newRow("partial sphere: the lower half is open")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Sphere 0.9 -0.9 0.9 180 WorldEnd"
            << QPoint(10, 15) << QList<double>{0, 0, 0, 0};
        QTest::newRow("cylinder seen from the side")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Rotate 90 1 0 0 "
               "Cylinder 0.5 -0.5 0.5 360 WorldEnd"
            << QPoint(13, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("cone from below")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Cone 1 0.5 360 WorldEnd"
            << QPoint(12, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("cone outside its base")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Cone 1 0.5 360 WorldEnd"
            << QPoint(17, 10) << QList<double>{0, 0, 0, 0};
        QTest::newRow("points polygons")
            << "WorldBegin Surface \"constant\" PointsPolygons [3 3] [0 1 2 0 2 3] "
               "\"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd"
            << QPoint(4, 15) << QList<double>{1, 1, 1, 1};
        QTest::newRow("bilinear patch") << "WorldBegin Surface \"constant\" Patch \"bilinear\" "
                                           "\"P\" [-1 -1 2  1 -1 2  -1 1 3  1 1 2] WorldEnd"
                                        << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("inline declaration")
            << "WorldBegin Surface \"constant\" \"uniform color Cs\" [1 1 1] Color [0 1 0] "
               "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 1, 0, 1};
        QTest::newRow("torus: the tube")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Torus 0.6 0.2 0 360 360 WorldEnd"
            << QPoint(16, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("torus: the hole")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Torus 0.6 0.2 0 360 360 WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 0, 0};
        QTest::newRow("paraboloid seen from its open end")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Paraboloid 0.5 0 1 360 WorldEnd"
            << QPoint(12, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("hyperboloid as a tube")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Rotate 90 1 0 0 "
               "Hyperboloid 0.5 0 -0.5  0.5 0 0.5  360 WorldEnd"
            << QPoint(13, 10) << QList<double>{1, 1, 1, 1};
        QString hole = "GeneralPolygon [4 4] \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2 "
                       "-0.5 -0.5 2  -0.5 0.5 2  0.5 0.5 2  0.5 -0.5 2]";
        QTest::newRow("general polygon: the hole is empty")
            << "WorldBegin Surface \"constant\" " + hole + " WorldEnd" << QPoint(10, 10)
            << QList<double>{0, 0, 0, 0};
        QTest::newRow("general polygon: the ring is drawn, one-sided")
            << "WorldBegin Surface \"constant\" Sides 1 " + hole + " WorldEnd" << QPoint(3, 10)
            << QList<double>{1, 1, 1, 1};
        QString ell = "GeneralPolygon [6] \"P\" [-1 -1 2  -1 1 2  0 1 2  0 0 2  1 0 2  1 -1 2]";
        QTest::newRow("concave outline: the notch is empty")
            << "WorldBegin Surface \"constant\" " + ell + " WorldEnd" << QPoint(15, 5)
            << QList<double>{0, 0, 0, 0};
        QTest::newRow("concave outline: the leg is drawn")
            << "WorldBegin Surface \"constant\" Sides 1 " + ell + " WorldEnd" << QPoint(15, 15)
            << QList<double>{1, 1, 1, 1};
        QTest::newRow("points general polygons")
            << "WorldBegin Surface \"constant\" PointsGeneralPolygons [1 1] [3 3] [0 1 2 0 2 3] "
               "\"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd"
            << QPoint(4, 15) << QList<double>{1, 1, 1, 1};
        QTest::newRow("object instanced twice")
            << "ObjectBegin 1 Disk 0 0.2 360 ObjectEnd WorldBegin Surface \"constant\" "
               "Translate 0 0 2 AttributeBegin Translate 0.5 0 0 ObjectInstance 1 AttributeEnd "
               "Color [0 1 0] Translate -0.5 0 0 ObjectInstance 1 WorldEnd"
            << QPoint(5, 10) << QList<double>{0, 1, 0, 1};
        QTest::newRow("an instance keeps its transformations to itself")
            << "ObjectBegin \"a\" Translate 0.5 0 0 Disk 0 0.2 360 ObjectEnd WorldBegin "
               "Surface \"constant\" Translate 0 0 2 ObjectInstance \"a\" Disk 0 0.2 360 WorldEnd"
            << QPoint(10, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("a light before WorldBegin shines in the frame's world")
            << "FrameBegin 1 " + QString(kDistantLight) +
                   "WorldBegin Color [0.5 0.5 0.5] Surface \"matte\"\n" + sphere +
                   "WorldEnd FrameEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0.5, 0.5, 1};
        QTest::newRow("a light ends with its frame")
            << "FrameBegin 1 " + QString(kDistantLight) +
                   "WorldBegin WorldEnd FrameEnd FrameBegin 2 WorldBegin Surface \"matte\"\n" +
                   sphere + "WorldEnd FrameEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 0, 1};
        QTest::newRow("motion block: the shutter-open sample is drawn")
            << "Shutter 1 2 WorldBegin Surface \"constant\" Translate 0 0 2 "
               "MotionBegin [0 1] Translate -0.5 0 0 Translate 0.5 0 0 MotionEnd "
               "Disk 0 0.2 360 WorldEnd"
            << QPoint(15, 10) << QList<double>{1, 1, 1, 1};
        QTest::newRow("background imager fills what is uncovered")
            << "Imager \"background\" \"background\" [0 0.5 1] WorldBegin Surface "
               "\"constant\" " +
                   sphere + "WorldEnd"
            << QPoint(0, 0) << QList<double>{0, 0.5, 1, 1};
        QTest::newRow("a matte object leaves a hole")
            << "WorldBegin Surface \"constant\" AttributeBegin Matte 1 Translate 0 0 1 "
               "Disk 0 0.3 360 AttributeEnd " +
                   front + " WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 0, 0};
        QString lod = "WorldBegin Surface \"constant\" Translate 0 0 2 Detail [-1 1 -1 1 0 0] "
                      "AttributeBegin DetailRange [0 0 %1 %1] Color [1 0 0] Disk 0 0.4 360 "
                      "AttributeEnd AttributeBegin DetailRange [%1 %1 1e30 1e30] Color [0 1 0] "
                      "Disk 0 0.4 360 AttributeEnd WorldEnd";
        QTest::newRow("level of detail: the small model when the box covers few pixels")
            << lod.arg(1e6) << QPoint(10, 10) << QList<double>{1, 0, 0, 1};
        QTest::newRow("level of detail: the detailed model when it covers many")
            << lod.arg(10) << QPoint(10, 10) << QList<double>{0, 1, 0, 1};
        QString quad = "\"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2]";
        QTest::newRow("vertex colours are interpolated")
            << "WorldBegin Surface \"constant\" Polygon " + quad +
                   " \"Cs\" [1 0 0  1 0 0  0 0 1  0 0 1] WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0, 0.5, 1};
        QTest::newRow("a uniform colour per polygon")
            << "WorldBegin Surface \"constant\" PointsPolygons [3 3] [0 1 2 0 2 3] " + quad +
                   " \"uniform color Cs\" [1 0 0  0 1 0] WorldEnd"
            << QPoint(16, 15) << QList<double>{0, 1, 0, 1};
        QTest::newRow("facevarying colours: each face its own at shared vertices")
            << "WorldBegin Surface \"constant\" PointsPolygons [3 3] [0 1 2 0 2 3] " + quad +
                   " \"facevarying color Cs\" [1 0 0  1 0 0  1 0 0  0 1 0  0 1 0  0 1 0] WorldEnd"
            << QPoint(16, 15) << QList<double>{0, 1, 0, 1};
        QString split = "WorldBegin Surface \"constant\" Translate 0 0 5 SubdivisionMesh "
                        "\"catmull-clark\" [4 4] [0 1 4 3  1 2 5 4] [\"interpolateboundary\"] "
                        "[0 0] [] [] \"P\" [-1 -1 0  0 -1 0  1 -1 0  -1 1 0  0 1 0  1 1 0] "
                        "\"facevarying color Cs\" [1 0 0  1 0 0  1 0 0  1 0 0  0 0 1  0 0 1  "
                        "0 0 1  0 0 1] WorldEnd";
        QTest::newRow("facevarying colours on a subdivision mesh: the left face")
            << split << QPoint(9, 10) << QList<double>{1, 0, 0, 1};
        QTest::newRow("facevarying colours on a subdivision mesh: the right face")
            << split << QPoint(11, 10) << QList<double>{0, 0, 1, 1};
        QTest::newRow("a constant colour on a patch")
            << "WorldBegin Surface \"constant\" Patch \"bilinear\" "
               "\"P\" [-1 -1 2  1 -1 2  -1 1 2  1 1 2] \"constant color Cs\" [0 0 1] WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 1, 1};
        QTest::newRow("varying colours on a bicubic patch mesh follow its corners")
            << "WorldBegin Surface \"constant\" Basis \"b-spline\" 1 \"b-spline\" 1 "
               "PatchMesh \"bicubic\" 4 \"nonperiodic\" 4 \"nonperiodic\" \"P\" ["
               "-3 -3 2 -1 -3 2 1 -3 2 3 -3 2  -3 -1 2 -1 -1 2 1 -1 2 3 -1 2 "
               "-3 1 2 -1 1 2 1 1 2 3 1 2  -3 3 2 -1 3 2 1 3 2 3 3 2] "
               "\"Os\" [1 1 1  1 1 1  1 1 1  1 1 1] \"Cs\" [0 0 0  1 0 0  0 0 0  1 0 0] WorldEnd"
            << QPoint(20, 10) << QList<double>{20.5 / 21, 0, 0, 1};
        QTest::newRow("a constant colour on a sphere")
            << "WorldBegin Surface \"constant\" Translate 0 0 5 Sphere 0.5 -0.5 0.5 360 "
               "\"constant color Cs\" [0 0 1] WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 0, 1, 1};
        QTest::newRow("corner colours on a cylinder: halfway up")
            << "WorldBegin Surface \"constant\" Translate 0 0 3 Rotate 90 1 0 0 "
               "Cylinder 0.5 -0.5 0.5 360 \"Cs\" [1 0 0  1 0 0  0 0 1  0 0 1] WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0, 0.5, 1};
        QString twoCurves = "WorldBegin Surface \"constant\" Translate 0 0 5 Curves \"linear\" "
                            "[2 2] \"nonperiodic\" \"P\" [-1 -0.5 0  1 -0.5 0  -1 0.5 0  1 0.5 0] "
                            "\"constantwidth\" 0.3 %1 WorldEnd";
        QTest::newRow("a colour per curve")
            << twoCurves.arg("\"uniform color Cs\" [1 0 0  0 1 0]") << QPoint(10, 5)
            << QList<double>{0, 1, 0, 1};
        QTest::newRow("colours along a curve")
            << twoCurves.arg("\"varying color Cs\" [1 0 0  0 0 1  0 1 0  0 1 0]")
            << QPoint(10, 15) << QList<double>{0.5, 0, 0.5, 1};
        QTest::newRow("a constant colour on a blobby")
            << "WorldBegin Surface \"constant\" Translate 0 0 5 Blobby 1 [1001 0] "
               "[1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1] [\"\"] \"constant color Cs\" [0 1 0] WorldEnd"
            << QPoint(10, 10) << QList<double>{0, 1, 0, 1};
        QString blend = "WorldBegin Surface \"constant\" Translate 0 0 5 Blobby 2 [1001 0 1001 16] "
                        "[1 0 0 0  0 1 0 0  0 0 1 0  -0.6 0 0 1  1 0 0 0  0 1 0 0  0 0 1 0  0.6 0 0 1] "
                        "[\"\"] \"varying color Cs\" [1 0 0  0 0 1] WorldEnd";
        QTest::newRow("a colour per blob: its own where it alone reaches")
            << blend << QPoint(5, 10) << QList<double>{1, 0, 0, 1};
        QTest::newRow("a colour per blob: blended by the fields between them")
            << blend << QPoint(10, 10) << QList<double>{0.5, 0, 0.5, 1};
        QTest::newRow("Exposure gain")
            << "Exposure 0.5 1 WorldBegin Surface \"constant\" " + front + " WorldEnd"
            << QPoint(10, 10) << QList<double>{0.5, 0.5, 0.5, 1};
    }
    void pixels() {
        QFETCH(QString, rib);
        QFETCH(QPoint, pixel);
        QFETCH(QList<double>, rgba);
        Rendered r = render(rib);
        QCOMPARE(r.image.width, 21);
        const float* p = r.image.pixel(pixel.x(), pixel.y());
        for (int k = 0; k < 4; ++k)
            QVERIFY2(
                std::fabs(p[k] - rgba[k]) < 2e-3,
                qPrintable(QString("channel %1: %2, expected %3").arg(k).arg(p[k]).arg(rgba[k])));
    }

    // The crop window's part of the picture, pixel for pixel as in the whole one.
    // The binary encoding: defined requests and strings, integers, fixed point, floats and
    // float arrays draw the same red square as the text.
    void binaryRib() {
        QByteArray b;
        auto def = [&](int code, const QByteArray& name) {
            b += char(0314);
            b += char(code);
            b += char(0220 + name.size());
            b += name;
        };
        auto request = [&](int code) {
            b += char(0246);
            b += char(code);
        };
        auto f32 = [](float v) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            QByteArray out;
            for (int k = 3; k >= 0; --k)
                out += char((bits >> (8 * k)) & 0xff);
            return out;
        };
        def(1, "WorldBegin");
        def(2, "Surface");
        def(3, "Color");
        def(4, "Polygon");
        def(5, "WorldEnd");
        b += char(0315); // string 7 is "P"
        b += char(7);
        b += char(0221);
        b += "P";
        request(1);
        request(2);
        b += char(0230);
        b += "constant";
        request(3);
        b += char(0200); // the integer 1
        b += char(1);
        b += char(0204); // 0.0 as fixed point with one byte after the point
        b += char(0);
        b += char(0244) + f32(0);
        request(4);
        b += char(0317);
        b += char(7);
        b += char(0310);
        b += char(12);
        for (float v : {-1.f, -1.f, 2.f, -1.f, 1.f, 2.f, 1.f, 1.f, 2.f, 1.f, -1.f, 2.f})
            b += f32(v);
        request(5);
        Rendered r = renderBytes(b);
        const float* p = r.image.pixel(10, 10);
        QCOMPARE(QList<float>({p[0], p[1], p[2], p[3]}), QList<float>({1, 0, 0, 1}));
    }

    void cropWindow() {
        QString scene = "WorldBegin Surface \"constant\" Translate 0.3 0 2 Disk 0 0.3 360 WorldEnd";
        Rendered whole = render(scene);
        Rendered part = render("CropWindow 0.5 1 0.25 0.75 " + scene);
        QCOMPARE(QSize(part.image.width, part.image.height), QSize(10, 10));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(part.image.pixel(x, y)[0], whole.image.pixel(x + 11, y + 6)[0]);
    }

    // Depth of field: the disk at the focal distance stays sharp, one far behind it is blurred
    // into pixels beyond its outline.
    void depthOfField_data() {
        QTest::addColumn<double>("depth");
        QTest::addColumn<bool>("blurred");
        QTest::newRow("in focus") << 2.0 << false;
        QTest::newRow("behind the focus") << 8.0 << true;
    }
    void depthOfField() {
        QFETCH(double, depth);
        // The disk covers the same part of the picture at any depth (scaled with it).
        Rendered r = render(QString("Projection \"perspective\" \"fov\" 90 PixelSamples 8 8 "
                                    "DepthOfField 0.5 1 2 WorldBegin Surface \"constant\" "
                                    "Translate 0 0 %1 Scale %1 %1 1 Disk 0 0.25 360 WorldEnd")
                                .arg(depth));
        // The outline lies 2.6 pixels from the centre: pixel 14 is outside it.
        QCOMPARE(r.image.pixel(14, 10)[3] > 0.02f, FETCHED(bool, blurred));
        QCOMPARE(r.image.pixel(10, 10)[3] > 0.98f, !FETCHED(bool, blurred));
    }

    // A pixel next to an edge: the box filter sees only its own samples, wider filters take
    // some of the empty side (catmull-rom's negative lobe overshoots instead).
    void pixelFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("reachesAcross");
        QTest::newRow("box 1 1") << "\"box\" 1 1" << false;
        QTest::newRow("box 3 3") << "\"box\" 3 3" << true;
        QTest::newRow("triangle") << "\"triangle\" 3 3" << true;
        QTest::newRow("catmull-rom") << "\"catmull-rom\" 4 4" << true;
        QTest::newRow("gaussian") << "\"gaussian\" 3 3" << true;
        QTest::newRow("sinc") << "\"sinc\" 3 3" << true;
    }
    void pixelFilters() {
        QFETCH(QString, filter);
        // The polygon covers x from 1/21 of the screen on: pixels 11 and up.
        Rendered r = render("PixelSamples 4 4 PixelFilter " + filter +
                            " WorldBegin Surface \"constant\" "
                            "Polygon \"P\" [0.047619 -1 1  0.047619 1 1  1 1 1  1 -1 1] WorldEnd");
        float edge = r.image.pixel(11, 10)[0], inner = r.image.pixel(15, 10)[0];
        QVERIFY2(std::fabs(inner - 1) < 1e-3, qPrintable(QString::number(inner)));
        QCOMPARE(std::fabs(edge - 1) > 0.01f, FETCHED(bool, reachesAcross));
        QVERIFY2(edge > 0.5f, qPrintable(QString::number(edge)));
    }

    // Curved surfaces, each drawn in white at depth 5 and looked at where it must be and not be.
    void surfaces_data() {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("covered");
        // A bicubic patch: the corners are its only control points it passes through (bezier).
        QString bezier = "Patch \"bicubic\" \"P\" [-0.9 -0.9 0 -0.3 -0.9 0 0.3 -0.9 0 0.9 -0.9 0 "
                         "-0.9 -0.3 0 -0.3 -0.3 0 0.3 -0.3 0 0.9 -0.3 0 "
                         "-0.9 0.3 0 -0.3 0.3 0 0.3 0.3 0 0.9 0.3 0 "
                         "-0.9 0.9 0 -0.3 0.9 0 0.3 0.9 0 0.9 0.9 0]";
        QTest::newRow("bezier patch, inside") << bezier << QPoint(2, 2) << true;
        QTest::newRow("bezier patch, outside") << bezier << QPoint(0, 0) << false;
        // The same points as a b-spline patch span only the middle third.
        QTest::newRow("b-spline patch shrinks to the middle")
            << "Basis \"b-spline\" 1 \"b-spline\" 1 " + bezier << QPoint(5, 5) << false;
        QTest::newRow("b-spline patch, its middle")
            << "Basis \"b-spline\" 1 \"b-spline\" 1 " + bezier << QPoint(10, 10) << true;
        // A periodic b-spline mesh around z: a closed tube seen from its side.
        QString tube = "Rotate 90 1 0 0 Basis \"b-spline\" 1 \"b-spline\" 1 "
                       "PatchMesh \"bicubic\" 4 \"periodic\" 4 \"nonperiodic\" \"P\" [";
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                tube += QString(" %1 %2 %3")
                            .arg(i % 2 ? 0 : (i ? -0.8 : 0.8))
                            .arg(i % 2 ? (i == 1 ? 0.8 : -0.8) : 0)
                            .arg(-1.5 + j);
        tube += "]";
        QTest::newRow("periodic patch mesh: the tube's side") << tube << QPoint(13, 10) << true;
        QTest::newRow("periodic patch mesh: beyond the tube") << tube << QPoint(19, 10) << false;
        QTest::newRow("bilinear patch mesh")
            << "PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" \"P\" "
               "[-1 0 0  0 0 0  1 0.9 0   -1 0.5 0  0 0.5 0  1 0.9 0]"
            << QPoint(3, 8) << true;
        // The teapot, z up turned to y up, a third of its size: spout to the right.
        QString teapot = "Scale 0.3 0.3 0.3 Rotate -90 1 0 0 Translate 0 0 -1.5 Geometry \"teapot\"";
        QTest::newRow("teapot: the body") << teapot << QPoint(10, 11) << true;
        QTest::newRow("teapot: the spout's tip") << teapot << QPoint(20, 7) << true;
        QTest::newRow("teapot: above the spout") << teapot << QPoint(20, 3) << false;
        QTest::newRow("teapot: the handle") << teapot << QPoint(1, 9) << true;
        QString square = "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 "
                         "\"P\" [-0.8 -0.8 0  0.8 -0.8 0  -0.8 0.8 0  0.8 0.8 0]";
        QString hole = "TrimCurve [1] [2] [0 0 1 2 3 4 4] [0] [4] [5] "
                       "[0.3 0.7 0.7 0.3 0.3] [0.3 0.3 0.7 0.7 0.3] [1 1 1 1 1] ";
        QTest::newRow("NuPatch square") << square << QPoint(10, 10) << true;
        QTest::newRow("trimmed NuPatch: the hole") << hole + square << QPoint(10, 10) << false;
        QTest::newRow("trimmed NuPatch: the rest") << hole + square << QPoint(4, 10) << true;
        QTest::newRow("trim curves end with their attribute block")
            << "AttributeBegin " + hole + "AttributeEnd " + square << QPoint(10, 10) << true;
    }
    void points_curves_blobbies_data() {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("covered");
        QString dot = "Points \"P\" [0 0 0] \"constantwidth\" 0.5";
        QTest::newRow("a point is a disc of its width") << dot << QPoint(10, 8) << true;
        QTest::newRow("a point ends at its width") << dot << QPoint(10, 6) << false;
        QString line = "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-1 0 0 1 0 0] "
                       "\"constantwidth\" 0.3";
        QTest::newRow("a linear curve") << line << QPoint(3, 10) << true;
        QTest::newRow("a linear curve's width") << line << QPoint(3, 13) << false;
        QString varying = "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-1 0 0 1 0 0] "
                          "\"width\" [0.05 0.6]";
        QTest::newRow("widths vary along the curve: thin end") << varying << QPoint(1, 12) << false;
        QTest::newRow("widths vary along the curve: wide end") << varying << QPoint(19, 12) << true;
        QString loop = "Basis \"bezier\" 3 \"b-spline\" 1 Curves \"cubic\" [4] \"periodic\" "
                       "\"P\" [-0.9 -0.9 0  0.9 -0.9 0  0.9 0.9 0  -0.9 0.9 0] "
                       "\"constantwidth\" 0.1";
        QTest::newRow("a periodic b-spline curve closes") << loop << QPoint(10, 19) << true;
        QTest::newRow("a periodic b-spline curve, inside") << loop << QPoint(10, 10) << false;
        QString blob = "1 0 0 0  0 1 0 0  0 0 1 0  %1 0 0 1 ";
        QString pair = "Blobby 2 [1001 0 1001 16 %1 2 0 1] [" + blob.arg(-0.6) + blob.arg(0.6) +
                       "] [\"\"]";
        // A blob alone reaches half its radius (x 0.476 is in, 0.571 out), as in other renderers.
        QString single = "Blobby 1 [1001 0] [" + blob.arg(0) + "] [\"\"]";
        QTest::newRow("a blob alone: to half its radius") << single << QPoint(15, 10) << true;
        QTest::newRow("a blob alone: not beyond") << single << QPoint(16, 10) << false;
        QTest::newRow("blobs add up between them") << pair.arg(0) << QPoint(10, 10) << true;
        QTest::newRow("the max of blobs does not") << pair.arg(2) << QPoint(10, 10) << false;
        QTest::newRow("a blob alone: its middle") << pair.arg(2) << QPoint(5, 10) << true;
        QString big = "1.6 0 0 0  0 1.6 0 0  0 0 1.6 0  0 0 0 1 ";
        QString small = "0.4 0 0 0  0 0.4 0 0  0 0 3 0  0 0 0 1"; // a bore along z
        QString cut = "Blobby 2 [1001 0 1001 16 4 0 1] [" + big + small + "] [\"\"]";
        QTest::newRow("subtract: the hole") << cut << QPoint(10, 10) << false;
        QTest::newRow("subtract: the rest") << cut << QPoint(6, 10) << true;
        QString segment = "Blobby 1 [1002 0] [-0.6 0 0  0.6 0 0  1  1 0 0 0  0 1 0 0  0 0 1 0  "
                          "0 0 0 1] [\"\"]";
        QTest::newRow("a segment blob along its length") << segment << QPoint(18, 10) << true;
        QTest::newRow("a segment blob across") << segment << QPoint(10, 16) << false;
        // A small blob in a deep field (another blob far behind): marching must not step over it.
        QTest::newRow("a small blob in a deep field")
            << "Blobby 2 [1001 0 1001 16] [0.2 0 0 0  0 0.2 0 0  0 0 0.2 0  0 0 0 1  "
               "1 0 0 0  0 1 0 0  0 0 1 0  5 0 40 1] [\"\"]"
            << QPoint(10, 10) << true;
    }
    void solids_data() {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("covered");
        QString two = "SolidBegin \"%1\" SolidBegin \"primitive\" Translate -0.4 0 0 "
                      "Sphere 0.6 -0.6 0.6 360 SolidEnd SolidBegin \"primitive\" Translate 0.4 0 0 "
                      "Sphere 0.6 -0.6 0.6 360 SolidEnd SolidEnd";
        QTest::newRow("union: one sphere's part") << two.arg("union") << QPoint(3, 10) << true;
        QTest::newRow("intersection: the lens") << two.arg("intersection") << QPoint(10, 10)
                                                << true;
        QTest::newRow("intersection: one sphere's part")
            << two.arg("intersection") << QPoint(3, 10) << false;
        QTest::newRow("difference: the first less the second")
            << two.arg("difference") << QPoint(3, 10) << true;
        QString notch = "SolidBegin \"difference\" Sphere 0.9 -0.9 0.9 360 "
                        "Translate 0.9 0 0 Sphere 0.6 -0.6 0.6 360 SolidEnd";
        QTest::newRow("difference: the notch goes through") << notch << QPoint(18, 10) << false;
        QTest::newRow("difference: the rest") << notch << QPoint(5, 10) << true;
    }
    void solids() {
        surfaces();
    }

    void points_curves_blobbies() {
        surfaces();
    }

    void surfaces() {
        QFETCH(QPoint, pixel);
        Rendered r = render("WorldBegin Surface \"constant\" Translate 0 0 5 " +
                            FETCHED(QString, geometry) + " WorldEnd");
        QCOMPARE(r.image.pixel(pixel.x(), pixel.y())[3] > 0.5f, FETCHED(bool, covered));
    }

    // The Catmull-Clark limit of the cube with corners at +-1: a face's centre lies at 0.8395
    // (16 + 12 + 20/9) / 36 from the middle, an edge's middle on the face diagonals lower; with
    // every edge a sharp crease it stays the cube. Seen face on, orthographic, 201 pixels wide.
    void subdivisionCube_data() {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<double>("reach"); // how far the outline reaches along x at y = 0
        QTest::newRow("smooth") << "" << (16 + 12 + 20.0 / 9) / 36;
        QTest::newRow("smooth, with empty tag arrays") << "[] [] [] []" << (16 + 12 + 20.0 / 9) / 36;
        QTest::newRow("all edges creased")
            << "[\"crease\" \"crease\" \"crease\" \"crease\" \"crease\" \"crease\"] "
               "[5 1 5 1 2 1 2 1 2 1 2 1] [0 1 3 2 0  4 5 7 6 4  0 6  2 4  1 7  3 5] "
               "[10 10 10 10 10 10]"
            << 1.0;
    }
    void subdivisionCube() {
        QFETCH(double, reach);
        Rendered r = render(
            "Format 201 201 1 ScreenWindow -1.25 1.25 -1.25 1.25 WorldBegin Surface \"constant\" "
            "Translate 0 0 5 SubdivisionMesh \"catmull-clark\" [4 4 4 4 4 4] "
            "[0 1 3 2  2 3 5 4  4 5 7 6  6 7 1 0  1 7 5 3  6 0 2 4] " +
            FETCHED(QString, tags) +
            " \"P\" [-1 -1 1  1 -1 1  -1 1 1  1 1 1  -1 1 -1  1 1 -1  -1 -1 -1  1 -1 -1] "
            "WorldEnd");
        auto covered = [&](double x) {
            int px = int(std::floor((x + 1.25) / 2.5 * 201));
            return r.image.pixel(px, 100)[3] > 0.5f;
        };
        QVERIFY(covered(reach - 0.03));
        QVERIFY(!covered(reach + 0.03));
    }

    // Tags: a hole leaves a face out; an open grid reaches its boundary only with
    // interpolateboundary, and its boundary faces are not drawn without it.
    void subdivisionTags_data() {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("covered");
        QTest::newRow("interpolated boundary reaches the corner")
            << "[\"interpolateboundary\"] [0 0] [] []" << QPoint(1, 1) << true;
        QTest::newRow("without it the boundary faces are not drawn")
            << "" << QPoint(4, 10) << false;
        QTest::newRow("without it the middle is") << "" << QPoint(10, 10) << true;
        QTest::newRow("a hole in the middle")
            << "[\"interpolateboundary\" \"hole\"] [0 0 1 0] [4] []" << QPoint(10, 10) << false;
    }
    void subdivisionTags() {
        // A flat 3 by 3 grid of quads over the whole screen.
        QString pts, faces;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                pts += QString(" %1 %2 0").arg(-1 + i * 2 / 3.0).arg(-1 + j * 2 / 3.0);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                int a = j * 4 + i;
                faces += QString(" %1 %2 %3 %4").arg(a).arg(a + 1).arg(a + 5).arg(a + 4);
            }
        Rendered r =
            render("WorldBegin Surface \"constant\" Translate 0 0 5 SubdivisionMesh "
                   "\"catmull-clark\" [4 4 4 4 4 4 4 4 4] [" +
                   faces + "] " + FETCHED(QString, tags) + " \"P\" [" + pts + "] WorldEnd");
        QFETCH(QPoint, pixel);
        QCOMPARE(r.image.pixel(pixel.x(), pixel.y())[3] > 0.5f, FETCHED(bool, covered));
    }

    // GeometricApproximation "flatness": a bicubic patch whose top edge is the parabola
    // y = 0.9 (1 - x^2), 160 pixels wide. Cut into 8 steps its facets stray 1.1 pixels inside
    // the curve between their corners; at a flatness of 0.01 pixels the outline follows it.
    void flatnessSetsTheFacets_data() {
        QTest::addColumn<double>("flatness");
        QTest::addColumn<bool>("follows");
        QTest::newRow("fine") << 0.01 << true;
        QTest::newRow("coarse") << 100.0 << false;
    }
    void flatnessSetsTheFacets() {
        QString pts;
        const double top[4] = {0, 1.2, 1.2, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                pts += QString(" %1 %2 0").arg(-1 + 2 * i / 3.0).arg(-0.5 + (top[i] + 0.5) * j / 3.0);
        Rendered r = render(QString("Format 201 201 1 ScreenWindow -1.25 1.25 -1.25 1.25 "
                                    "WorldBegin Surface \"constant\" Translate 0 0 5 "
                                    "GeometricApproximation \"flatness\" %1 "
                                    "Patch \"bicubic\" \"P\" [%2] WorldEnd")
                                .arg(FETCHED(double, flatness))
                                .arg(pts));
        const double pixel = 2.5 / 201;
        int inside = 0;
        for (int k = 0; k < 8; ++k) {
            double x = -1 + (2 * k + 1) / 8.0; // halfway between the corners of 8 facets
            int px = int(std::floor((x + 1.25) / pixel));
            double xc = -1.25 + (px + 0.5) * pixel, curve = 0.9 * (1 - xc * xc);
            // The pixel whose centre lies 0.25 to 1.25 pixels below the curve.
            int py = int(std::ceil((1.25 - curve) / pixel + 0.25 - 0.5));
            inside += r.image.pixel(px, py)[3] > 0.5f;
        }
        if (FETCHED(bool, follows))
            QCOMPARE(inside, 8);
        else
            QVERIFY2(inside <= 4, qPrintable(QString::number(inside)));
    }

    // A rational quadratic NURBS circle of radius 1 is a circle: every pixel well inside is
    // covered, every one well outside is not.
    void nurbsCircleIsACircle() {
        const char* w = "0.70710678";
        QString pw = QString("1 0 0 1  %1 %1 0 %1  0 1 0 1  -%1 %1 0 %1  -1 0 0 1  -%1 -%1 0 %1 "
                             " 0 -1 0 1  %1 -%1 0 %1  1 0 0 1 ")
                         .arg(w);
        QString centre = QString("0 0 0 1 ").repeated(9);
        Rendered r = render("Format 101 101 1 WorldBegin Surface \"constant\" Translate 0 0 5 "
                            "NuPatch 9 3 [0 0 0 0.25 0.25 0.5 0.5 0.75 0.75 1 1 1] 0 1 "
                            "2 2 [0 0 1 1] 0 1 \"Pw\" [" +
                            pw + centre + "] WorldEnd");
        QCOMPARE(r.image.width, 101);
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 101; ++x) {
                double d = std::hypot(x + 0.5 - 50.5, y + 0.5 - 50.5) / 50.5; // in radii
                float a = r.image.pixel(x, y)[3];
                if (d < 0.98)
                    QVERIFY2(a > 0.5f, qPrintable(QString("%1,%2 empty").arg(x).arg(y)));
                if (d > 1.02)
                    QVERIFY2(a < 0.5f, qPrintable(QString("%1,%2 covered").arg(x).arg(y)));
            }
    }

    void brickBackgroundHasMortarAndBricks() {
        Rendered r = render("Format 64 64 1 Projection \"perspective\" \"fov\" 40 WorldBegin "
                            "LightSource \"ambientlight\" 1 \"intensity\" 1\n"
                            "Declare \"Kd\" \" float\"\n"
                            "Surface \"brick\" \"Ka\" 1 \"Kd\" 0 \"brickcolor\" [ .8 0 0 ] "
                            "\"mortarcolor\" [ 1 1 .8 ] "
                            "\"brickwidth\" 1 \"brickheight\" 0.7 \"mortarthickness\" 0.054\n"
                            "Polygon\t \"P\" [-8 -8 6.5   -8 8 6.5  8 8 6.5   8 -8 6.5]\nWorldEnd");
        int mortar = 0, brick = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float* p = r.image.pixel(x, y);
                if (p[1] > 0.8f && p[0] > 0.8f)
                    ++mortar;
                else if (p[0] > 0.3f && p[1] < 0.05f)
                    ++brick;
            }
        QVERIFY2(mortar > 40 && brick > 2000, qPrintable(QString("%1 %2").arg(mortar).arg(brick)));
    }

    void sceneState() {
        Rendered r =
            render("Display \"a.tif\" \"file\" \"rgb\" Display \"+b.tif\" \"tiff\" \"rgba\" "
                   "PixelSamples 3 2 Projection \"perspective\" \"fov\" 30 "
                   "Format 32 24 1 FrameBegin 7 WorldBegin LightSource \"pointlight\" 1 "
                   "AttributeBegin LightSource \"ambientlight\" 2 Sphere 1 -1 1 360 "
                   "AttributeEnd Illuminate 1 0 Sphere 1 -1 1 360 WorldEnd FrameEnd");
        const rib::Scene& s = r.scene;
        QCOMPARE(int(s.displays.size()), 2);
        QCOMPARE(QString::fromStdString(s.displays[0].name), QString("a.tif"));
        QVERIFY(!s.displays[0].alpha);
        QCOMPARE(QString::fromStdString(s.displays[1].name), QString("b.tif"));
        QVERIFY(s.displays[1].alpha);
        QCOMPARE(s.camera.width, 32);
        QCOMPARE(s.camera.samplesX, 3);
        QCOMPARE(s.camera.samplesY, 2);
        QCOMPARE(s.camera.fov, 30.0);
        QCOMPARE(s.frameNumber, 7);
        QCOMPARE(int(s.lights.size()), 2);
        QCOMPARE(int(s.shapes.size()), 2);
        // Inside the block both lights shine; after it the ambient light is off again and
        // Illuminate turned the point light off.
        QCOMPARE(int(s.materials[size_t(s.shapes[0].material)].lights.size()), 2);
        QCOMPARE(int(s.materials[size_t(s.shapes[1].material)].lights.size()), 0);
    }

    void notes_data() {
        QTest::addColumn<QString>("rib");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("unknown request once")
            << "Warp 1 [8]\nWarp 1 [8]" << QStringList{"unknown request Warp skipped"};
        QTest::newRow("unknown shader")
            << "WorldBegin Surface \"wood\" WorldEnd"
            << QStringList{"surface shader \"wood\" cannot be used: no wood.slc on the shader "
                           "path; drawn with defaultsurface"};
        QTest::newRow("missing displacement")
            << "WorldBegin Displacement \"dented\" \"Km\" 1 WorldEnd"
            << QStringList{"displacement shader \"dented\" cannot be used: no dented.slc on the "
                           "shader path; it has no effect"};
        QTest::newRow("true displacement of a polygon")
            << "WorldBegin Displacement \"bumpy\" Attribute \"render\" \"truedisplacement\" 1 "
               "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2] WorldEnd"
            << QStringList{"true displacement is computed for spheres, cylinders, cones and disks; "
                           "polygons, patches, meshes and blobbies are bump mapped"};
        QTest::newRow("unknown parameter")
            << "WorldBegin Surface \"matte\" \"Kx\" 1 WorldEnd"
            << QStringList{"shader \"matte\" has no parameter \"Kx\"; ignored"};
        QTest::newRow("a light shader named as a surface")
            << "WorldBegin Surface \"pointlight\" WorldEnd"
            << QStringList{"\"pointlight\" is a light shader, not a surface shader; it has no "
                           "effect"};
        QTest::newRow("unknown light")
            << "WorldBegin LightSource \"warmspot\" 1 WorldEnd"
            << QStringList{"light shader \"warmspot\" cannot be used: no warmspot.slc on the "
                           "shader path; it has no effect"};
        QTest::newRow("camera options inside the world")
            << "WorldBegin Format 10 10 1 Projection \"perspective\" WorldEnd"
            << QStringList{"Format inside WorldBegin/WorldEnd is ignored",
                           "Projection inside WorldBegin/WorldEnd is ignored"};
        QTest::newRow("types of other renderers are left out")
            << "Declare \"a\" \"colour\" WorldBegin Surface \"constant\" "
               "\"vertex mpoint Pref\" [1 2 3] WorldEnd"
            << QStringList{"declaration \"colour\": unknown type \"colour\"; \"a\" is ignored",
                           "declaration \"vertex mpoint Pref\": unknown type \"mpoint\"; the "
                           "parameter is ignored"};
        QTest::newRow("a wrap mode of another renderer skips the request")
            << "WorldBegin PatchMesh \"bilinear\" 2 \"nowrap\" 2 \"nonperiodic\" \"P\" "
               "[0 0 1  1 0 1  0 1 1  1 1 1] Sphere 1 -1 1 360 WorldEnd"
            << QStringList{"PatchMesh: the wrap mode \"nowrap\" is not \"periodic\" or "
                           "\"nonperiodic\"; the request is skipped"};
        QTest::newRow("Blobby code beyond the integers")
            << "WorldBegin Blobby 1 [1e30 0] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] [\"\"] WorldEnd"
            << QStringList{"Blobby: unknown Blobby code 1e+30; not drawn"};
        QTest::newRow("Blobby primitive count beyond the integers")
            << "WorldBegin Blobby -3e9 [1001 0] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] [\"\"] WorldEnd"
            << QStringList{"Blobby: the primitive count -3e+09 is not a whole number from 0; not "
                           "drawn"};
        QTest::newRow("a bad value skips the request")
            << "WorldBegin Sides 3 Sphere 1 -1 1 360 WorldEnd"
            << QStringList{"Sides must be 1 or 2; the request is skipped"};
        QTest::newRow("requests without effect are accepted inside objects and motion")
            << "ObjectBegin 1 Hider \"hidden\" ObjectEnd WorldBegin MotionBegin [0 1] "
               "Bound [0 1 0 1 0 1] Translate 0 0 1 Translate 0 0 2 MotionEnd ObjectInstance 1 "
               "WorldEnd"
            << QStringList{};
        QTest::newRow("known requests say nothing")
            << "Option \"searchpath\" \"shader\" \"/x\" ShadingRate 1 WorldBegin Sides 2 "
               "Attribute \"identifier\" \"name\" \"wombat\" WorldEnd"
            << QStringList{};
    }
    void notes() {
        QFETCH(QString, rib);
        Rendered r = render(rib);
        QStringList got;
        for (const auto& n : r.notes)
            got << QString::fromStdString(n);
        QCOMPARE(got, FETCHED(QStringList, notes));
    }

    void errors_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("too few numbers")
            << QByteArray("WorldBegin\nSphere 1 2\nWorldEnd") << 2 << "Sphere needs 4 numbers";
        QTest::newRow("string where numbers go")
            << QByteArray("WorldBegin\n\nColor \"red\"\n") << 3 << "Color needs 3 numbers";
        QTest::newRow("a value after a fixed form") << QByteArray("WorldBegin\nTranslate 1 2 3\n4")
                                                    << 3 << "Translate takes no further values";
        QTest::newRow("a value after a request that takes none")
            << QByteArray("Identity\n1") << 2 << "Identity takes no further values";
        QTest::newRow("a matrix short of values")
            << QByteArray("\nConcatTransform [1 0 0 0]") << 2
            << "ConcatTransform needs 16 numbers (a 4x4 matrix), found 4";
        QTest::newRow("string never closed")
            << QByteArray("Format 1 1 1\nDisplay \"a.tif\nfile") << 2 << "string is never closed";
        QTest::newRow("array never closed")
            << QByteArray("WorldBegin\nColor [1 0 0\n") << 2 << "'[' is never closed";
        QTest::newRow("nested array")
            << QByteArray("Color [1 [0] 0]") << 1 << "arrays cannot be nested";
        QTest::newRow("mixed array")
            << QByteArray("Color [1 \"a\" 0]") << 1 << "an array mixes numbers and strings";
        QTest::newRow("malformed number")
            << QByteArray("\n\nFormat 1x 2 1") << 3 << "malformed number";
        QTest::newRow("value before any request")
            << QByteArray("1 2 3") << 1 << "a value where a request name was expected";
        QTest::newRow("binary RIB cut short")
            << QByteArray("WorldBegin\n\x81\x02") << 2 << "binary RIB is cut short";
        QTest::newRow("binary request never defined")
            << QByteArray("\n\xa6\x05") << 2 << "binary RIB uses request 5 before it is defined";
        QTest::newRow("reserved binary byte")
            << QByteArray("\xc0") << 1 << "binary RIB: byte 192 is reserved";
        QTest::newRow("AttributeEnd without AttributeBegin")
            << QByteArray("Format 1 1 1\nAttributeEnd") << 2
            << "AttributeEnd without AttributeBegin";
        QTest::newRow("AttributeEnd closing the world")
            << QByteArray("WorldBegin\nAttributeEnd") << 2
            << "AttributeEnd closes WorldBegin of line 1";
        QTest::newRow("block left open at WorldEnd")
            << QByteArray("WorldBegin\nAttributeBegin\nWorldEnd") << 3
            << "WorldEnd closes AttributeBegin of line 2";
        QTest::newRow("frame never closed") << QByteArray("FrameBegin 1\nFormat 2 2 1\n") << 2
                                            << "FrameBegin on line 1 is never closed";
        QTest::newRow("geometry outside the world")
            << QByteArray("Sphere 1 -1 1 360") << 1 << "Sphere outside WorldBegin/WorldEnd";
        QTest::newRow("colour with two values")
            << QByteArray("WorldBegin\nSurface \"plastic\" \"specularcolor\" [1 1]") << 2
            << "Surface: parameter \"specularcolor\" of type color needs a multiple of 3";
        QTest::newRow("parameter without value")
            << QByteArray("WorldBegin\nSurface \"plastic\" \"Ks\"") << 2
            << "Surface: parameter \"Ks\" has no value";
        QTest::newRow("polygon without P")
            << QByteArray("WorldBegin\nPolygon \"N\" [0 0 1]") << 2 << "Polygon has no \"P\"";
        QTest::newRow("index beyond the points")
            << QByteArray("WorldBegin\nPointsPolygons [3] [0 1 5] \"P\" [0 0 0 1 0 0 0 1 0]") << 2
            << "PointsPolygons: vertex index 5";
        QTest::newRow("general polygon short of vertices")
            << QByteArray("WorldBegin\nGeneralPolygon [4] \"P\" [0 0 0 1 0 0 0 1 0]") << 2
            << "GeneralPolygon: the vertex counts need more vertices than the 3 given";
        QTest::newRow("loop counts beyond the vertex counts")
            << QByteArray(
                   "WorldBegin\nPointsGeneralPolygons [2] [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]")
            << 2 << "PointsGeneralPolygons: the loop counts need more vertex counts";
        QTest::newRow("SolidEnd without SolidBegin")
            << QByteArray("WorldBegin\nSolidEnd") << 2 << "SolidEnd without SolidBegin";
        QTest::newRow("solid never closed")
            << QByteArray("WorldBegin\nSolidBegin \"union\"\nWorldEnd") << 3
            << "SolidBegin on line 2 is never closed";
        QTest::newRow("object never closed") << QByteArray("ObjectBegin 1\nSphere 1 -1 1 360\n")
                                             << 2 << "ObjectBegin on line 1 is never closed";
        QTest::newRow("fault inside an object")
            << QByteArray("ObjectBegin 1\nSphere 1\nObjectEnd\nWorldBegin\nObjectInstance 1") << 5
            << "in object 1 (defined on line 2): Sphere needs 4 numbers";
        QTest::newRow("unknown object") << QByteArray("WorldBegin\nObjectInstance 3") << 2
                                        << "ObjectInstance: no object with handle 3";
        QTest::newRow("object that instances itself")
            << QByteArray("ObjectBegin 1\nObjectInstance 1\nObjectEnd\nWorldBegin\n"
                          "ObjectInstance 1")
            << 5 << "in object";
        QTest::newRow("missing archive") << QByteArray("\nReadArchive \"no-such-archive.rib\"") << 2
                                         << "ReadArchive: \"no-such-archive.rib\" is not a file";
        QTest::newRow("huge format") << QByteArray("Format 16000 16000 1") << 1
                                     << "Format: 16000 x 16000 pixels is too large";
        QTest::newRow("byte order mark, then a fault")
            << QByteArray("\xEF\xBB\xBFWorldBegin\nSphere") << 2 << "Sphere needs 4 numbers";
        QTest::newRow("subdivision tag argument beyond the integers")
            << QByteArray("WorldBegin\nSubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"crease\"] "
                          "[2 0] [0 1e30] [] \"P\" [0 0 0 1 0 0 0 1 0]")
            << 2 << "SubdivisionMesh: the tag \"crease\" has the integer argument 1e+30";
        QTest::newRow("curve vertex count beyond the integers")
            << QByteArray(
                   "WorldBegin\nCurves \"linear\" [1e30] \"nonperiodic\" \"P\" [0 0 0 1 0 0]")
            << 2 << "Curves: a curve needs a whole number of at least 2 vertices, not 1e+30";
        QTest::newRow("CR LF lines are counted once")
            << QByteArray("WorldBegin\r\n\r\nSphere\r\n") << 3 << "Sphere needs 4 numbers";
    }
    void errors() {
        QFETCH(QByteArray, rib);
        rib::Interpreter interp([](rib::Scene&) {}, nullptr);
        try {
            interp.run(std::string_view(rib.constData(), size_t(rib.size())));
            QFAIL("no error");
        } catch (const rib::RibError& e) {
            QCOMPARE(e.line(), FETCHED(int, line));
            QVERIFY2(QString(e.what()).startsWith(FETCHED(QString, message)), e.what());
        }
    }

    void archives() {
        QTemporaryDir dir;
        QString inner = dir.filePath("inner.rib"), outer = dir.filePath("outer.rib");
        auto write = [](const QString& path, const QByteArray& text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(inner, "Color [0 0 1]\nFrob 1\nFrob 2\nPolygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2]\n");
        write(outer, "Surface \"constant\"\nReadArchive \"" + inner.toUtf8() + "\"\n");
        // An unknown request is named once per file: the scene's own and the archive's.
        Rendered r = render("WorldBegin\nFrob 0\nReadArchive \"" + outer + "\"\nWorldEnd");
        const float* p = r.image.pixel(10, 10);
        QCOMPARE(p[2], 1.0f);
        QCOMPARE(r.notes.size(), size_t(2));
        QCOMPARE(QString::fromStdString(r.notes[0]), QString("unknown request Frob skipped"));
        QCOMPARE(QString::fromStdString(r.notes[1]),
                 "in archive \"" + inner + "\", line 2: unknown request Frob skipped");

        // Found on the archive search path; a delayed archive keeps its attributes to itself.
        Rendered found = render("Option \"searchpath\" \"archive\" \"/nonexistent:" + dir.path() +
                                "\" WorldBegin Surface \"constant\" Translate 0.5 0 0 "
                                "Procedural \"DelayedReadArchive\" [\"inner.rib\"] "
                                "[-1 1 -1 1 2 2] Disk 1 0.1 360 WorldEnd");
        QCOMPARE(found.image.pixel(10, 10)[2], 1.0f);
        QCOMPARE(found.image.pixel(15, 10)[0], 1.0f);

        write(inner, "Sphere 1 2\n");
        rib::Interpreter interp([](rib::Scene&) {}, nullptr);
        try {
            interp.run(("WorldBegin\n\nReadArchive \"" + outer + "\"").toStdString());
            QFAIL("no error");
        } catch (const rib::RibError& e) {
            QCOMPARE(e.line(), 3);
            QCOMPARE(QString(e.what()), "in archive \"" + outer + "\", line 2: in archive \"" +
                                            inner +
                                            "\", line 1: Sphere needs 4 numbers (radius "
                                            "zmin zmax thetamax), found 2");
        }

        write(outer, "ReadArchive \"" + outer.toUtf8() + "\"\n");
        rib::Interpreter loop([](rib::Scene&) {}, nullptr);
        QVERIFY_THROWS_EXCEPTION(rib::RibError,
                                 loop.run(("ReadArchive \"" + outer + "\"").toStdString()));
    }

    // Inputs that once took the stack or quadratic time are read in a loop, in linear time.
    void largeInputs_data() {
        QTest::addColumn<QByteArray>("rib");
        QTest::addColumn<int>("shapes");
        QByteArray definitions;
        for (int k = 0; k < 30000; ++k)
            definitions += QByteArray("\314\001\232WorldBegin");
        QTest::newRow("30,000 binary definitions in a row")
            << definitions + "\246\001 Sphere 1 -1 1 360 WorldEnd" << 1;
        QByteArray polygon = "WorldBegin Polygon \"P\" [";
        const int vertices = 200000;
        for (int k = 0; k < vertices; ++k) {
            double a = 2 * M_PI * k / vertices;
            polygon += QByteArray::number(std::cos(a), 'g', 17) + " " +
                       QByteArray::number(std::sin(a), 'g', 17) + " 2 ";
        }
        QTest::newRow("Polygon of 200,000 vertices") << polygon + "] WorldEnd" << vertices - 2;
    }
    void largeInputs() {
        Rendered r = renderBytes(FETCHED(QByteArray, rib));
        QCOMPARE(int(r.scene.elementCount()), FETCHED(int, shapes));
    }

    // A mesh is held as shared vertices and index arrays: beyond its vertices, a triangle of a
    // large mesh (a grid of 2 x 300 x 300 triangles, one face per quad) takes at most 64 bytes,
    // its hierarchy included, and every triangle is still found.
    // The real roots where a polynomial changes sign in an interval, in order: simple roots,
    // roots close together (less precise), a double root (a ray touching a torus: not a
    // crossing) and roots outside.
    void polynomialRootsAreFound_data() {
        QTest::addColumn<QList<double>>("roots"); // of the monic polynomial
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QList<double>>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("four simple roots")
            << QList<double>{1, 2, 3, 4} << 0.0 << 5.0 << QList<double>{1, 2, 3, 4} << 1e-13;
        QTest::newRow("two roots close together")
            << QList<double>{0.5, 0.5000001, 7, 90} << 0.0 << 200.0
            << QList<double>{0.5, 0.5000001, 7, 90} << 1e-9;
        QTest::newRow("a double root")
            << QList<double>{1, 1, 3, 8} << 0.0 << 5.0 << QList<double>{3} << 1e-13;
        QTest::newRow("roots outside the interval")
            << QList<double>{-1, 2, 6, 9} << 0.0 << 5.0 << QList<double>{2} << 1e-13;
    }
    void polynomialRootsAreFound() {
        QFETCH(QList<double>, roots);
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QList<double>, expected);
        QFETCH(double, tolerance);
        double c[5] = {1, 0, 0, 0, 0}; // the product of (x - root), lowest power first
        for (int k = 0; k < roots.size(); ++k) {
            for (int i = k + 1; i > 0; --i)
                c[i] = c[i - 1] - roots[k] * c[i];
            c[0] = -roots[k] * c[0];
        }
        double found[4];
        int n = rib::polynomialRoots(c, int(roots.size()), lo, hi, found);
        QCOMPARE(n, int(expected.size()));
        for (int k = 0; k < n; ++k)
            QVERIFY2(std::fabs(found[k] - expected[k]) < tolerance,
                     qPrintable(QString::number(found[k], 'g', 17)));
    }

    // The hierarchy's walk finds the nearest triangle a ray meets, as testing every triangle
    // does: small and long thin triangles in a heap, rays from everywhere, its build on one
    // thread and on several.
    void meshFindsTheNearestTriangle_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("built on one thread") << 1;
        QTest::newRow("built on four threads") << 4;
    }
    void meshFindsTheNearestTriangle() {
        QFETCH(int, threads);
        uint64_t state = 12345;
        auto random = [&state] { // in [-1, 1)
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) / static_cast<double>(1ull << 52) - 1;
        };
        rib::TriangleMesh::Input in;
        for (int k = 0; k < 3000; ++k) {
            rib::Vec3 c{2 * random(), 2 * random(), 2 * random()};
            double size = k % 10 == 0 ? 1.5 : 0.1; // every tenth long and thin
            for (int v = 0; v < 3; ++v) {
                in.points.push_back(
                    c + rib::Vec3{size * random(), size * random(), 0.05 * random()});
                in.s.push_back(0);
                in.t.push_back(0);
                in.triangles.push_back(3 * k + v);
            }
        }
        rib::TriangleMesh mesh(std::move(in), threads);
        QCOMPARE(int(mesh.triangleCount()), 3000);
        int hits = 0;
        for (int k = 0; k < 2000; ++k) {
            rib::Ray r{{3 * random(), 3 * random(), 3 * random()},
                       {random(), random(), random()}};
            rib::Hit viaTree, each, h;
            bool found = mesh.intersect(r, 0, 1e30, viaTree);
            double tmax = 1e30;
            for (int t = 0; t < 3000; ++t)
                if (mesh.intersectTriangle(t, r, 0, tmax, h)) {
                    each = h;
                    tmax = h.t;
                }
            QCOMPARE(found, tmax < 1e30);
            if (found) {
                ++hits;
                QCOMPARE(viaTree.element, each.element);
                QCOMPARE(viaTree.t, each.t);
            }
        }
        QVERIFY(hits > 200);
    }

    void largeMeshIsCompact_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("PointsPolygons of triangles") << QByteArray("PointsPolygons");
        QTest::newRow("PointsPolygons of quads") << QByteArray("quads");
    }
    void largeMeshIsCompact() {
        QFETCH(QByteArray, request);
        const int n = 300;
        QByteArray counts, indices, points;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                if (request == "quads") {
                    counts += "4 ";
                    indices += QByteArray::number(a) + " " + QByteArray::number(b) + " " +
                               QByteArray::number(c) + " " + QByteArray::number(d) + " ";
                } else {
                    counts += "3 3 ";
                    indices += QByteArray::number(a) + " " + QByteArray::number(b) + " " +
                               QByteArray::number(c) + " " + QByteArray::number(a) + " " +
                               QByteArray::number(c) + " " + QByteArray::number(d) + " ";
                }
            }
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                points += QByteArray::number(-1 + 2.0 * i / n) + " " +
                          QByteArray::number(-1 + 2.0 * j / n) + " 1.5 ";
        Rendered r = renderBytes("Projection \"perspective\" \"fov\" 60 WorldBegin Surface "
                                 "\"constant\" PointsPolygons [" +
                                 counts + "] [" + indices + "] \"P\" [" + points + "] WorldEnd");
        QCOMPARE(int(r.scene.shapes.size()), 1);
        const auto& mesh = *r.scene.shapes[0].as<rib::TriangleMesh>();
        QCOMPARE(int(mesh.triangleCount()), 2 * n * n);
        QVERIFY2(mesh.bytesPerTriangle() <= 64,
                 qPrintable(QString::number(mesh.bytesPerTriangle())));
        // The grid covers the picture: every pixel sees it.
        for (size_t k = 3; k < r.image.rgba.size(); k += 4)
            QCOMPARE(r.image.rgba[k], 1.0f);
    }

    // An object is built once: N instances of a large mesh hold one mesh and N placements,
    // and draw what the same requests given in place of each instance draw.
    void instancesShareTheirObject_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("colours"); // each instance gives a colour of its own
        QTest::addColumn<bool>("shared");
        QString grid;
        {
            const int n = 100;
            QString counts, indices, points;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    int a = j * (n + 1) + i;
                    counts += "4 ";
                    indices +=
                        QString("%1 %2 %3 %4 ").arg(a).arg(a + 1).arg(a + n + 2).arg(a + n + 1);
                }
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    double x = -0.4 + 0.8 * i / n, y = -0.4 + 0.8 * j / n;
                    points += QString("%1 %2 %3 ").arg(x).arg(y).arg(0.3 * x * y);
                }
            grid = "PointsPolygons [" + counts + "] [" + indices + "] \"P\" [" + points + "]";
        }
        QString coloured = "AttributeBegin Color [1 0.5 0] " + grid +
                           " AttributeEnd Translate 0 0 -0.2 Sphere 0.15 -0.15 0.15 360 "
                           "Color [0 0.5 1] Polygon \"P\" [-0.3 -0.3 0.1  0.3 -0.3 0.1  0 0.3 0.1]";
        QTest::newRow("mesh, taking each instance's colour") << grid << true << true;
        QTest::newRow("mesh, sphere and polygon with colours of their own")
            << coloured << false << true;
        QTest::newRow("colours of their own on each instance's: a build each")
            << coloured << true << false;
        QTest::newRow("a sphere: small objects are copied")
            << "Sphere 0.3 -0.3 0.3 360" << true << false;
        QTest::newRow("curves face the camera: run for each instance")
            << "Curves \"linear\" [2] \"nonperiodic\" \"P\" [-0.3 0 0  0.3 0 0] "
               "\"constantwidth\" 0.1"
            << true << false;
    }
    void instancesShareTheirObject() {
        QFETCH(QString, object);
        QFETCH(bool, colours);
        QFETCH(bool, shared);
        const int count = 24;
        QString placed, inPlace;
        for (int k = 0; k < count; ++k) {
            QString place = QString("Color [%1 %2 0.5] Translate %3 %4 %5 Rotate %6 0.3 1 0.2 "
                                    "Scale %7 %7 %7 ")
                                .arg(colours ? 0.2 + 0.03 * k : 0.7)
                                .arg(colours ? 1 - 0.03 * k : 0.7)
                                .arg(-1.5 + 0.6 * (k % 6))
                                .arg(-0.9 + 0.6 * (k / 6))
                                .arg(3 + 0.1 * k)
                                .arg(15 * k)
                                .arg(0.8 + 0.02 * k);
            placed += "AttributeBegin " + place + "ObjectInstance 1 AttributeEnd\n";
            inPlace += "AttributeBegin " + place + object + " AttributeEnd\n";
        }
        QString head = "Format 96 64 1 PixelSamples 2 2 Projection \"perspective\" \"fov\" 50 ";
        QString light = "LightSource \"distantlight\" 1 \"to\" [0.3 -0.5 1] ";
        Rendered once =
            render(head + "ObjectBegin 1 " + object + " ObjectEnd WorldBegin " + light +
                   "Surface \"plastic\" AttributeBegin Translate 0 0 3 ObjectInstance 1 "
                   "AttributeEnd WorldEnd");
        Rendered many = render(head + "ObjectBegin 1 " + object + " ObjectEnd WorldBegin " + light +
                               "Surface \"plastic\" " + placed + "WorldEnd");
        Rendered copies =
            render(head + "WorldBegin " + light + "Surface \"plastic\" " + inPlace + "WorldEnd");
        QCOMPARE(many.scene.elementCount(), copies.scene.elementCount());
        if (shared) {
            QCOMPARE(int(many.scene.shapes.size()), count);
            for (const auto& s : many.scene.shapes)
                QCOMPARE(s.as<rib::InstanceShape>()->object,
                         many.scene.shapes[0].as<rib::InstanceShape>()->object);
            // One build and a placement each, against a build each.
            size_t perInstance =
                (many.scene.geometryBytes - once.scene.geometryBytes) / (count - 1);
            QVERIFY2(perInstance < 2048, qPrintable(QString::number(perInstance)));
            QVERIFY(copies.scene.geometryBytes > many.scene.geometryBytes * (count / 2));
        } else {
            QVERIFY(many.scene.geometryBytes > once.scene.geometryBytes * (count / 2));
        }
        // The same picture: rays moved into the object's space meet what the copies hold.
        QCOMPARE(many.image.rgba.size(), copies.image.rgba.size());
        double worst = 0;
        for (size_t k = 0; k < many.image.rgba.size(); ++k) {
            double d = std::fabs(double(many.image.rgba[k]) - double(copies.image.rgba[k]));
            worst = std::max(worst, d);
        }
        QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
        double covered = 0;
        for (size_t k = 3; k < many.image.rgba.size(); k += 4)
            covered += many.image.rgba[k];
        QVERIFY(covered > 10);
    }

    // Objects and archives may run only so many requests over all the frames of a file.
    void workLimitCoversTheWholeFile() {
        QByteArray frame = "FrameBegin 1\nWorldBegin\nObjectInstance 1\nWorldEnd\nFrameEnd\n";
        QByteArray rib = "ObjectBegin 1\n" + QByteArray("Color [1 0 0]\n").repeated(400) +
                         "ObjectEnd\n" + frame.repeated(3);
        int frames = 0;
        rib::Interpreter interp([&](rib::Scene&) { ++frames; }, nullptr);
        interp.setFileRequestLimit(1000);
        try {
            interp.run(rib.toStdString());
            QFAIL("no error");
        } catch (const rib::RibLimitError& e) {
            QCOMPARE(frames, 2);
            QCOMPARE(e.line(), 402 + 2 * 5 + 3);
            QCOMPARE(QString(e.what()),
                     QString("the file runs more than 1000 requests from objects "
                             "and archives over all its frames; stopped"));
        }
    }

    void runawayNestingIsAnError() {
        std::string deep;
        for (int i = 0; i < 20000; ++i)
            deep += "AttributeBegin\n";
        rib::Interpreter interp([](rib::Scene&) {}, nullptr);
        try {
            interp.run(deep);
            QFAIL("no error");
        } catch (const rib::RibError& e) {
            QCOMPARE(e.line(), 10001);
            QCOMPARE(QString(e.what()), QString("blocks are nested more than 10000 deep"));
        }
    }

    void hugeCoordinatesAreHarmless() {
        Rendered r = render("WorldBegin Surface \"brick\" Scale 1e300 1e300 1e300 "
                            "Polygon \"P\" [-1e300 -1 2  -1 1e300 2  1 1 2] Sphere 1 -1 1 360 "
                            "Scale 1e-300 1e-300 1e-300 Sphere 1 -1 1 360 WorldEnd");
        for (float v : r.image.rgba)
            QVERIFY(std::isfinite(v));
    }

    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("summary"); // or the error text
        QTest::newRow("everything lumenfold passes")
            << QStringList{"-ascii", "-stat", "-samples", "2",   "3",
                           "-d",     "8",     "-radio",   "4",   "-rsamples",
                           "16",     "-res",  "160",      "120", "a b.rib"}
            << "ascii stat 2x3 d8 radio 160x120 file=a b.rib";
        QTest::newRow("preview") << QStringList{"-samples",       "1",   "1",
                                                "-res",           "160", "120",
                                                "-pos",           "300", "200",
                                                "/t/shadtemp.rib"}
                                 << "1x1 160x120 pos300,200 file=/t/shadtemp.rib";
        QTest::newRow("default quick render: a bare sampling pair")
            << QStringList{"-stat", "1", "1", "-d", "8", "-res", "320", "240", "/s/a.rib"}
            << "stat 1x1 d8 320x240 file=/s/a.rib";
        QTest::newRow("fractional samples are rounded")
            << QStringList{"-samples", "2.4", "1.6"} << "2x2 file=";
        QTest::newRow("one number alone is a file name")
            << QStringList{"-stat", "7"} << "stat file=7";
        QTest::newRow("-d without a number, scene on stdin") << QStringList{"-d"} << "d8 file=";
        QTest::newRow("-d then the file") << QStringList{"-d", "x.rib"} << "d8 file=x.rib";
        QTest::newRow("-var") << QStringList{"-var", "0.05", "4", "32", "x.rib"}
                              << "var0.05:4-32 file=x.rib";
        QTest::newRow("unknown option") << QStringList{"-fast", "x.rib"} << "unknown option -fast";
        QTest::newRow("-res without height")
            << QStringList{"-res", "160"} << "-res needs a width and a height";
        QTest::newRow("-samples zero")
            << QStringList{"-samples", "0", "1"} << "-samples needs two numbers from 1 to 64";
        QTest::newRow("-var least above most")
            << QStringList{"-var", "0.1", "8", "4"} << "-var needs a variance";
        QTest::newRow("-d 0") << QStringList{"-d", "0"} << "-d needs a refresh interval";
        QTest::newRow("two files") << QStringList{"a.rib", "b.rib"} << "only one RIB file";
        QTest::newRow("-pos not a number") << QStringList{"-pos", "x", "1"} << "-pos needs";
    }
    void options() {
        QFETCH(QStringList, args);
        std::vector<std::string> a;
        for (const auto& s : args)
            a.push_back(s.toStdString());
        rib::RendribOptions o;
        std::string error;
        bool help = false;
        QString summary;
        if (!rib::parseRendribArgs(a, o, error, help)) {
            summary = QString::fromStdString(error);
        } else {
            QStringList parts;
            if (o.ascii)
                parts << "ascii";
            if (o.stat)
                parts << "stat";
            if (o.render.samplesX)
                parts << QString("%1x%2").arg(o.render.samplesX).arg(o.render.samplesY);
            if (o.render.adaptive)
                parts << QString("var%1:%2-%3")
                             .arg(o.render.variance)
                             .arg(o.render.minSamples)
                             .arg(o.render.maxSamples);
            if (o.display)
                parts << QString("d%1").arg(o.refreshRows);
            if (o.radiosity)
                parts << "radio";
            if (o.resX)
                parts << QString("%1x%2").arg(o.resX).arg(o.resY);
            if (o.havePosition)
                parts << QString("pos%1,%2").arg(o.posX).arg(o.posY);
            parts << "file=" + QString::fromStdString(o.file);
            summary = parts.join(' ');
        }
        QVERIFY2(summary.startsWith(FETCHED(QString, summary)), qPrintable(summary));
    }

    // A framebuffer display with a file beside it: the file gets the whole picture even when
    // the window was closed early, and nothing when the window failed.
    void windowWithAFileBeside_data() {
        QTest::addColumn<int>("windowResult");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("closed before complete") << 0 << true;
        QTest::newRow("window failed") << 1 << false;
    }
    void windowWithAFileBeside() {
        QFETCH(int, windowResult);
        QTemporaryDir dir;
        QString file = dir.filePath("beside.tif");
        QString scene = "Format 8 8 1 Display \"fb\" \"framebuffer\" \"rgba\" Display \"+" + file +
                        "\" \"file\" \"rgba\" WorldBegin Surface \"constant\" "
                        "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd";
        int windows = 0;
        rib::ShowWindow show = [&](rib::WindowJob&, std::string& error) {
            ++windows;
            error = "no window";
            return windowResult;
        };
        rib::RendribOptions options;
        std::string err;
        rib::ToolOutput io{nullptr, [&](const std::string& s) { err += s; }};
        int status = rib::runRendrib(options, scene.toStdString(), "t.rib", io, show);
        QCOMPARE(windows, 1);
        QCOMPARE(status, windowResult);
        QCOMPARE(QFile::exists(file), FETCHED(bool, fileWritten));
        if (QFile::exists(file)) {
            TIFF* tif = TIFFOpen(file.toLocal8Bit().constData(), "r");
            QVERIFY(tif);
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
            QVERIFY(TIFFReadScanline(tif, row.data(), 0, 0) >= 0);
            TIFFClose(tif);
            QCOMPARE(int(row[0]), 255);
            QCOMPARE(int(row[3]), 255);
        }
    }

    // Named outputs: a display per shader variable, global or primitive variable, quantized by
    // its own "quantize", by Quantize of its name, or else written as floating point.
    void namedOutputs_data() {
        QTest::addColumn<QString>("display");   // name, type, mode and parameters
        QTest::addColumn<QString>("quantize");  // a Quantize request, or empty
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QList<double>>("centre"); // the centre pixel's samples
        QTest::addColumn<double>("corner");        // the first sample of the uncovered corner
        QTest::newRow("N with its own quantize")
            << "\"N\" \"quantize\" [128 255 0 255]" << "" << 3 << 8
            << QList<double>{128, 128, 1} << 128.0;
        QTest::newRow("Cs as floating point")
            << "\"Cs\"" << "" << 3 << 32 << QList<double>{1, 0.5, 0.25} << 0.0;
        QTest::newRow("Cs quantized by its name")
            << "\"Cs\"" << "Quantize \"Cs\" 255 0 255 0" << 3 << 8
            << QList<double>{255, 128, 64} << 0.0;
        QTest::newRow("a shader parameter, declared in the mode")
            << "\"float Kd\"" << "" << 1 << 32 << QList<double>{0.25} << 0.0;
        QTest::newRow("a primitive variable")
            << "\"float height\"" << "" << 1 << 32 << QList<double>{2} << 0.0;
        QTest::newRow("s, 16 bits")
            << "\"s\" \"quantize\" [0 65535 0 65535]" << "" << 1 << 16
            << QList<double>{32768} << 0.0;
    }
    void namedOutputs() {
        QTemporaryDir dir;
        QString file = dir.filePath("out.tif");
        QString scene = "Format 21 21 1 " + FETCHED(QString, quantize) + " Display \"" +
                        dir.filePath("rgba.tif") + "\" \"file\" \"rgba\" Display \"+" + file +
                        "\" \"file\" " + FETCHED(QString, display) +
                        " WorldBegin Color [1 0.5 0.25] Surface \"matte\" \"Kd\" 0.25 "
                        "Polygon \"P\" [-0.5 -0.5 2  -0.5 0.5 2  0.5 0.5 2  0.5 -0.5 2] "
                        "\"constant float height\" [2] \"s\" [0 0 1 1] WorldEnd";
        rib::RendribOptions options;
        std::string err;
        rib::ToolOutput io{nullptr, [&](const std::string& s) { err += s; }};
        QCOMPARE(rib::runRendrib(options, scene.toStdString(), "t.rib", io, nullptr), 0);
        QVERIFY2(err.empty(), err.c_str());
        TIFF* tif = TIFFOpen(file.toLocal8Bit().constData(), "r");
        QVERIFY(tif);
        uint16_t spp = 0, bps = 0;
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif))), top(row.size());
        for (uint32_t y = 0; y <= 10; ++y)
            QVERIFY(TIFFReadScanline(tif, y == 0 ? top.data() : row.data(), y, 0) >= 0);
        TIFFClose(tif);
        QCOMPARE(int(spp), FETCHED(int, channels));
        QCOMPARE(int(bps), FETCHED(int, bits));
        auto sample = [&](const std::vector<uint8_t>& r, int x, int c) -> double {
            size_t i = size_t(x * spp + c);
            if (bps == 8)
                return r[i];
            if (bps == 16)
                return reinterpret_cast<const uint16_t*>(r.data())[i];
            return reinterpret_cast<const float*>(r.data())[i];
        };
        QFETCH(QList<double>, centre);
        for (int c = 0; c < centre.size(); ++c)
            QVERIFY2(std::fabs(sample(row, 10, c) - centre[c]) < 1e-3,
                     qPrintable(QString("channel %1: %2").arg(c).arg(sample(row, 10, c))));
        QCOMPARE(sample(top, 0, 0), FETCHED(double, corner));
    }

    // Motion blur: a disk crossing the picture while the shutter is open covers the middle for
    // a quarter of the eight times sampled; with the shutter closed it stays where it starts.
    void motionBlur_data() {
        QTest::addColumn<QString>("shutter");
        QTest::addColumn<int>("alpha"); // of the middle pixel, 0 to 255
        QTest::newRow("open") << "0 1" << 64;
        QTest::newRow("closed") << "0 0" << 0;
    }
    void motionBlur() {
        QTemporaryDir dir;
        QString file = dir.filePath("blur.tif");
        QString scene = "Format 21 21 1 Quantize \"rgba\" 255 0 255 0 Shutter " +
                        FETCHED(QString, shutter) + " Display \"" + file +
                        "\" \"file\" \"rgba\" WorldBegin Surface \"constant\" Translate 0 0 2 "
                        "MotionBegin [0 1] Translate -0.6 0 0 Translate 0.6 0 0 MotionEnd "
                        "Disk 0 0.2 360 WorldEnd";
        rib::RendribOptions options;
        std::string err;
        rib::ToolOutput io{nullptr, [&](const std::string& s) { err += s; }};
        QCOMPARE(rib::runRendrib(options, scene.toStdString(), "t.rib", io, nullptr), 0);
        TIFF* tif = TIFFOpen(file.toLocal8Bit().constData(), "r");
        QVERIFY(tif);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y <= 10; ++y)
            QVERIFY(TIFFReadScanline(tif, row.data(), y, 0) >= 0);
        TIFFClose(tif);
        QCOMPARE(int(row[10 * 4 + 3]), FETCHED(int, alpha));
    }

    // A frame whose file could not be written does not keep a later frame's window from
    // writing the file beside it.
    void laterFrameWritesAfterAFailedOne() {
        QTemporaryDir dir;
        QString file = dir.filePath("second.tif");
        QString world = " WorldBegin Surface \"constant\" "
                        "Polygon \"P\" [-1 -1 2  -1 1 2  1 1 2  1 -1 2] WorldEnd ";
        QString scene = "Format 8 8 1 FrameBegin 1 Display \"" + dir.filePath("none/first.tif") +
                        "\" \"file\" \"rgba\"" + world +
                        "FrameEnd FrameBegin 2 Display \"fb\" \"framebuffer\" \"rgba\" "
                        "Display \"+" +
                        file + "\" \"file\" \"rgba\"" + world + "FrameEnd";
        int windows = 0;
        rib::ShowWindow show = [&](rib::WindowJob&, std::string&) {
            ++windows;
            return 0;
        };
        rib::RendribOptions options;
        std::string err;
        rib::ToolOutput io{nullptr, [&](const std::string& s) { err += s; }};
        int status = rib::runRendrib(options, scene.toStdString(), "t.rib", io, show);
        QCOMPARE(windows, 1);
        QCOMPARE(status, 1);
        QVERIFY2(err.find("cannot write the image") != std::string::npos, err.c_str());
        QVERIFY(QFile::exists(file));
    }

    void tiffRoundTrip_data() {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("rgba") << true;
        QTest::newRow("rgb") << false;
    }
    void tiffRoundTrip() {
        QFETCH(bool, alpha);
        Image img;
        img.resize(3, 2);
        float* p = img.pixel(2, 1);
        p[0] = 1;
        p[1] = 0.5f;
        p[2] = 0;
        p[3] = 1;
        QTemporaryDir dir;
        std::string path = dir.filePath("out.tif").toStdString();
        std::string error;
        QVERIFY(rib::writeTiff(path, img, alpha, error));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        QVERIFY(tif);
        uint32_t w = 0, h = 0;
        uint16_t spp = 0, bps = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        QCOMPARE(w, 3u);
        QCOMPARE(h, 2u);
        QCOMPARE(int(spp), alpha ? 4 : 3);
        QCOMPARE(int(bps), 8);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        // Compressed strips are read in order.
        QVERIFY(TIFFReadScanline(tif, row.data(), 0, 0) >= 0);
        QVERIFY(TIFFReadScanline(tif, row.data(), 1, 0) >= 0);
        TIFFClose(tif);
        QCOMPARE(int(row[2 * spp]), 255);
        QCOMPARE(int(row[2 * spp + 1]), 128);
        QCOMPARE(int(row[2 * spp + 2]), 0);
        // No temporary file is left beside the image.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.tif"});
    }

    // Quantize and the display mode decide the channels and their sample size.
    void tiffFormats_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<double>>("quantize"); // one min max dither
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("red"); // the first sample of pixel (1, 0)
        QTest::newRow("8 bits") << "rgb" << QList<double>{255, 0, 255, 0} << 3 << 8 << 128.0;
        QTest::newRow("16 bits") << "rgba" << QList<double>{65535, 0, 65535, 0} << 4 << 16
                                 << 32768.0;
        QTest::newRow("floating point") << "rgba" << QList<double>{0, 0, 0, 0} << 4 << 32 << 0.5;
        QTest::newRow("depth alone") << "z" << QList<double>{255, 0, 255, 0} << 1 << 32 << 3.0;
        QTest::newRow("colour and depth")
            << "rgbaz" << QList<double>{255, 0, 255, 0} << 5 << 32 << 0.5;
    }
    void tiffFormats() {
        QFETCH(QString, mode);
        QFETCH(QList<double>, quantize);
        Image img;
        img.resize(2, 1);
        float* p = img.pixel(1, 0);
        p[0] = 0.5f;
        p[3] = 1;
        img.depth(1, 0) = 3;
        rib::ImageFormat f;
        f.color = mode.contains("rgb");
        f.alpha = mode.contains('a');
        f.depth = mode.contains('z');
        f.colorQuantize = {quantize[0], quantize[1], quantize[2], quantize[3]};
        QTemporaryDir dir;
        std::string path = dir.filePath("out.tif").toStdString(), error;
        QVERIFY(rib::writeTiff(path, img, f, error));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        QVERIFY(tif);
        uint16_t spp = 0, bps = 0;
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        QVERIFY(TIFFReadScanline(tif, row.data(), 0, 0) >= 0);
        TIFFClose(tif);
        QCOMPARE(int(spp), FETCHED(int, channels));
        QCOMPARE(int(bps), FETCHED(int, bits));
        const uint8_t* at = row.data() + spp * bps / 8;
        double red = 0;
        if (bps == 8)
            red = at[0];
        else if (bps == 16)
            red = *reinterpret_cast<const uint16_t*>(at);
        else
            red = *reinterpret_cast<const float*>(at);
        QCOMPARE(red, FETCHED(double, red));
    }

    // Texture files: MakeTexture keeps the picture as 8-bit RGBA, MakeShadow a depth map with its
    // camera, MakeCubeFaceEnvironment puts six faces side by side; a missing picture stops.
    void textureFiles_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bits");
        QTest::newRow("MakeTexture") << "MakeTexture \"in.tif\" \"out.tx\" \"periodic\" "
                                        "\"clamp\" \"gaussian\" 2 2"
                                     << QSize(4, 2) << 8;
        QTest::newRow("MakeLatLongEnvironment")
            << "MakeLatLongEnvironment \"in.tif\" \"out.tx\" \"box\" 1 1" << QSize(4, 2) << 8;
        QTest::newRow("MakeShadow") << "MakeShadow \"depth.tif\" \"out.tx\"" << QSize(4, 2) << 32;
        QTest::newRow("MakeCubeFaceEnvironment")
            << "MakeCubeFaceEnvironment \"in.tif\" \"in.tif\" \"in.tif\" \"in.tif\" "
               "\"in.tif\" \"in.tif\" \"out.tx\" 95 \"box\" 1 1"
            << QSize(12, 4) << 8;
        QTest::newRow("missing picture") << "MakeTexture \"none.tif\" \"out.tx\" \"black\" "
                                            "\"black\" \"box\" 1 1"
                                         << QSize() << 0;
    }
    void textureFiles() {
        QTemporaryDir dir;
        QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        Image img;
        img.resize(4, 2);
        img.pixel(1, 1)[0] = 1;
        std::string error;
        QVERIFY(rib::writeTiff("in.tif", img, false, error));
        rib::ImageFormat depth;
        depth.color = depth.alpha = false;
        depth.depth = true;
        depth.haveMatrices = true;
        depth.worldToCamera[0] = 2;
        QVERIFY(rib::writeTiff("depth.tif", img, depth, error));
        rib::Interpreter interp([](rib::Scene&) {}, nullptr);
        QString message;
        try {
            interp.run(FETCHED(QString, request).toStdString());
        } catch (const rib::RibError& e) {
            message = e.what();
        }
        QFETCH(QSize, size);
        rib::ReadPicture out;
        bool read = rib::readTiff("out.tx", out, error);
        QDir::setCurrent(old);
        if (size.isEmpty()) {
            QVERIFY2(message.startsWith("MakeTexture: cannot make \"out.tx\": \"none.tif\" is "
                                        "not a file"),
                     qPrintable(message));
            QVERIFY(!read);
            return;
        }
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QVERIFY2(read, error.c_str());
        QCOMPARE(QSize(out.image.width, out.image.height), size);
        QCOMPARE(out.depth, FETCHED(int, bits) == 32);
        if (out.depth) {
            QVERIFY(out.haveMatrices);
            QCOMPARE(out.worldToCamera[0], 2.0f);
        } else {
            QCOMPARE(out.image.pixel(1, 1)[0], 1.0f);
            QCOMPARE(out.image.pixel(1, 1)[3], 1.0f);
        }
    }

    void tiffIntoMissingFolderFails() {
        Image img;
        img.resize(2, 2);
        std::string error;
        QVERIFY(!rib::writeTiff("/nonexistent-folder/x.tif", img, true, error));
        QVERIFY(!error.empty());
    }

    void asciiArt() {
        Image img;
        img.resize(3, 1);
        img.pixel(1, 0)[0] = img.pixel(1, 0)[1] = img.pixel(1, 0)[2] = 1;
        img.pixel(2, 0)[0] = img.pixel(2, 0)[1] = img.pixel(2, 0)[2] = 0.6f;
        QCOMPARE(QString::fromStdString(rib::asciiArt(img)), QString(" @+\n"));
    }
};

QTEST_GUILESS_MAIN(TestRibCore)
#include "tst_ribcore.moc"
