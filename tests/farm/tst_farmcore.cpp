// The farm's logic without a cluster: quoting read back by a real shell, frame selection and
// array ranges, the RIB frame index and split, Slurm's output, and how a frame's state is decided.
#include "FarmJob.h"
#include "FrameSelection.h"
#include "FrameStatus.h"
#include "RibFrames.h"
#include "ShellQuote.h"
#include "SlurmText.h"

#include "Error.h"
#include "JobPreparation.h"
#include "SmallDisk.h"
#include "ToolchainProfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenfold;
using namespace lumenfold::farm;
using lumenfold::testsupport::SmallDisk;

// Data functions supply rows of input and expected result, and the function of the same name
// without _data runs once for each row. Parsers get their text directly, so neither Slurm nor a
// renderer has to be installed. Where files matter, as for logs, pictures and job folders, the
// test makes them in a temporary folder.
class TestFarmCore : public QObject {
    Q_OBJECT

private slots:
    void shellQuoteReadsBack_data();
    void shellQuoteReadsBack();
    void arraySpec_data();
    void arraySpec();
    void selection_data();
    void selection();
    void ribFrames_data();
    void ribFrames();
    void ribFramesRefused_data();
    void ribFramesRefused();
    void frameRibKeepsPrologue();
    void squeueLines();
    void scontrolExitCodes_data();
    void scontrolExitCodes();
    void frameProgress_data();
    void frameProgress();
    void mergeFrame_data();
    void mergeFrame();
    void manifestRoundTrip();
    void sbatchArguments();
    void jobFolderOnFullDisk();
};

void TestFarmCore::shellQuoteReadsBack_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "scene.rib";
    QTest::newRow("blanks") << "my scenes/shot 1.rib";
    QTest::newRow("single quotes") << "it's 'quoted'";
    // If the quoting let this through, the shell would run touch and id, and the output would
    // differ from the text.
    QTest::newRow("command substitution") << "$(touch /tmp/x) `id`";
    QTest::newRow("separators") << "a; b && c | d > e";
    QTest::newRow("newlines") << "line\nnext\n";
    QTest::newRow("backslashes and dollars") << "\\$HOME\\n $1 ${x}";
    QTest::newRow("empty") << "";
    QTest::newRow("utf-8") << QString::fromUtf8("søn ☃");
}

void TestFarmCore::shellQuoteReadsBack() {
    QFETCH(QString, text);
    QProcess sh;
    // The %s format makes printf write its argument as it is, without reading backslashes or
    // adding a line end, so the output can be compared with the text itself, trailing newlines
    // included.
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + ShellQuote(text)});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
    // A word of text and our own variable side by side.
    QProcess sh2;
    // The flag beside each part says whether it is literal text (false) or the name of a shell
    // variable (true). For "scene.rib" the shell must print scene.rib7scene.rib: the variable is
    // expanded, while a $ within the text on either side is not.
    sh2.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("frame=7; printf '%s' ") +
                                   ShellWord({{text, false}, {"frame", true}, {text, false}})});
    QVERIFY(sh2.waitForFinished());
    QCOMPARE(QString::fromUtf8(sh2.readAllStandardOutput()), text + u'7' + text);
}

void TestFarmCore::arraySpec_data() {
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("array");
    QTest::newRow("one frame") << QList<int>{5} << 0 << "5";
    QTest::newRow("a range") << QList<int>{1, 2, 3, 4} << 0 << "1-4";
    // Evenly spaced frames become first-last:step, here 10 to 30 by 10.
    QTest::newRow("a step") << QList<int>{10, 20, 30} << 0 << "10-30:10";
    // The limit follows the ranges after a %, so at most 4 tasks of the array run at once. A limit
    // of 0 in the other rows adds nothing.
    QTest::newRow("a throttle") << QList<int>{1, 3, 5} << 4 << "1-5:2%4";
    // Uneven frames are cut into runs of neighbours: 2-3, then 7 alone, then 9-10.
    QTest::newRow("a retry of some frames") << QList<int>{2, 3, 7, 9, 10} << 0 << "2-3,7,9-10";
}

void TestFarmCore::arraySpec() {
    QFETCH(QList<int>, frames);
    QFETCH(int, limit);
    QFETCH(QString, array);
    QCOMPARE(ArraySpec(frames, limit), array);
    // Reading the text back must give the same frames and leave out the limit: "1-5:2%4" gives 1,
    // 3, 5 again.
    QCOMPARE(ParseArraySpec(array), frames);
}

void TestFarmCore::selection_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("picked");
    const QList<int> frames{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // With all set, the range of 0 to 0 does not count and the whole list comes back.
    QTest::newRow("all") << true << 0 << 0 << 1 << frames;
    QTest::newRow("a range") << false << 3 << 5 << 1 << QList<int>{3, 4, 5};
    // Steps are counted from first: 2, 5, 8, and the next would be 11, past last.
    QTest::newRow("every third from 2") << false << 2 << 10 << 3 << QList<int>{2, 5, 8};
    // A range that meets no frame gives an empty list, not an error.
    QTest::newRow("past the end") << false << 11 << 20 << 1 << QList<int>{};
}

void TestFarmCore::selection() {
    QFETCH(bool, all);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, step);
    QFETCH(QList<int>, picked);
    const FrameSelection s{all, first, last, step};
    QCOMPARE(s.pick({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), picked);
}

void TestFarmCore::ribFrames_data() {
    QTest::addColumn<QByteArray>("rib");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QStringList>("pictures");
    // A scene without frame blocks still counts as one frame, so it can be handled like an
    // animation of length one.
    QTest::newRow("no FrameBegin: frame 1")
        << QByteArray("Display \"a.tif\" \"file\" \"rgba\"\nWorldBegin\nWorldEnd\n")
        << QList<int>{1} << QStringList{"a.tif"};
    // Frame 4 stands on a single line with its display and world, so requests have to be
    // recognised wherever they stand, not just at the start of a line.
    QTest::newRow("frames with their own displays")
        << QByteArray("Format 8 8 1\nFrameBegin 3\nDisplay \"f3.tif\" \"file\" \"rgb\"\n"
                      "WorldBegin\nWorldEnd\nFrameEnd\nFrameBegin 4 Display \"f4.tif\" \"tiff\" "
                      "\"rgb\" WorldBegin WorldEnd FrameEnd\n")
        << QList<int>{3, 4} << QStringList{"f3.tif", "f4.tif"};
    // Frame 1 has no display and takes the one before the frames. Frame 2 draws to a window, so it
    // has no picture file and its name is empty. The + in frame 5 marks an additional output,
    // which does not replace all.tif as the main picture.
    QTest::newRow("a display before the frames, a window, an extra display")
        << QByteArray("Display \"all.tif\" \"file\" \"rgb\"\nFrameBegin 1\nFrameEnd\n"
                      "FrameBegin 2\nDisplay \"win\" \"framebuffer\" \"rgb\"\nFrameEnd\n"
                      "FrameBegin 5\nDisplay \"+depth.tif\" \"file\" \"z\"\nFrameEnd\n")
        << QList<int>{1, 2, 5} << QStringList{"all.tif", "", "all.tif"};
    // Numbers 7, 8 and 9 stand in a string, a picture name and a comment, so a plain search for
    // FrameBegin would find frames that do not exist.
    QTest::newRow("FrameBegin in comments and strings is no frame")
        << QByteArray("# FrameBegin 9\nFrameBegin 1\nDisplay \"FrameBegin 8.tif\" \"file\" "
                      "\"rgb\"\nAttribute \"identifier\" \"name\" [\"FrameBegin 7\"]\nFrameEnd\n")
        << QList<int>{1} << QStringList{"FrameBegin 8.tif"};
}

void TestFarmCore::ribFrames() {
    QFETCH(QByteArray, rib);
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, pictures);
    const RibFrameIndex index = IndexRibFrames(rib);
    QCOMPARE(index.numbers(), numbers);
    QStringList got;
    // The names are gathered in index order, so the comparison also checks that each picture
    // stands beside its own frame.
    for (const RibFrame& f : index.frames)
        got.append(f.picture);
    QCOMPARE(got, pictures);
}

void TestFarmCore::ribFramesRefused_data() {
    QTest::addColumn<QByteArray>("rib");
    QTest::newRow("a frame number twice")
        << QByteArray("FrameBegin 1 FrameEnd FrameBegin 1 FrameEnd");
    QTest::newRow("no number") << QByteArray("FrameBegin \"x\" FrameEnd");
    QTest::newRow("nested") << QByteArray("FrameBegin 1 FrameBegin 2 FrameEnd FrameEnd");
}

void TestFarmCore::ribFramesRefused() {
    QFETCH(QByteArray, rib);
    // A RIB whose frames cannot be told apart or delimited must stop with an Error rather than
    // give a partial index.
    QVERIFY_THROWS_EXCEPTION(Error, IndexRibFrames(rib));
}

void TestFarmCore::frameRibKeepsPrologue() {
    const QByteArray rib("Option \"searchpath\" \"shader\" \"a\"\nFrameBegin 1\nWorldBegin\n"
                         "Sphere 1 -1 1 360\nWorldEnd\nFrameEnd\nFrameBegin 2\nWorldBegin\n"
                         "Cone 1 1 360\nWorldEnd\nFrameEnd\n");
    const RibFrameIndex index = IndexRibFrames(rib);
    // The split RIB is the text before the first frame followed by the chosen frame alone. The
    // result of find() is dereferenced unchecked, so frame 2 has to be in the index.
    const QByteArray two = FrameRib(rib, index, *index.find(2));
    QVERIFY(two.startsWith("Option \"searchpath\""));
    QVERIFY(two.contains("FrameBegin 2\nWorldBegin\nCone 1 1 360\nWorldEnd\nFrameEnd"));
    QVERIFY(!two.contains("Sphere"));
    // The result is itself a RIB that can be indexed, and its frame keeps number 2 instead of
    // becoming frame 1.
    QCOMPARE(IndexRibFrames(two).numbers(), QList<int>{2});
}

void TestFarmCore::squeueLines() {
    // The fields are job, frame, state, reason and host. The host is empty while a task waits, and
    // the line that does not have this form is skipped, so five lines give four tasks.
    const auto tasks = ParseSqueue("41|1|COMPLETED|None|vm\n41|2|RUNNING|None|vm\n"
                                   "41|3|PENDING|JobArrayTaskLimit|\nnot a line\n"
                                   "42|7|FAILED|NonZeroExitCode|vm\n");
    QCOMPARE(tasks.size(), 4);
    // Tasks are looked up by job and frame together, since two jobs may each have a frame with the
    // same number.
    QCOMPARE(tasks.value({"41", 2}).state, "RUNNING");
    QCOMPARE(tasks.value({"41", 3}).reason, "JobArrayTaskLimit");
    QCOMPARE(tasks.value({"42", 7}).host, "vm");
}

void TestFarmCore::scontrolExitCodes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    // ExitCode is the exit code, a colon and the signal, so 3:0 is an ordinary exit with 3. The
    // result is filed under ArrayTaskId 2, not under JobId 5, and the blank within the job name
    // must not upset the fields after it.
    QTest::newRow("exit 3") << QByteArray("JobId=5 ArrayJobId=4 ArrayTaskId=2 JobName=x y "
                                          "JobState=FAILED Reason=NonZeroExitCode ExitCode=3:0")
                            << "exit 3";
    // Here the exit code is 0 but the number after the colon is 11, so the signal is what gets
    // reported.
    QTest::newRow("segfault") << QByteArray("JobId=6 ArrayJobId=4 ArrayTaskId=2 JobState=FAILED "
                                            "ExitCode=0:11 RunTime=00:00:01")
                              << "signal 11 (SIGSEGV)";
    // Waiting tasks share one record whose ArrayTaskId is a range. It names no single frame, so no
    // exit code may come from it.
    QTest::newRow("pending rest of an array") << QByteArray("JobId=4 ArrayJobId=4 "
                                                            "ArrayTaskId=5-20%4 ExitCode=0:0")
                                              << "";
}

void TestFarmCore::scontrolExitCodes() {
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    const QHash<int, QString> codes = ParseScontrolExitCodes(line);
    // A frame without an entry gives an empty string, which is what the pending row expects.
    QCOMPARE(codes.value(2), text);
}

void TestFarmCore::frameProgress_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("percent");
    // The first group of the pattern is the percentage. The ^ has to match at the start of a line
    // within the log, not just at the start of the text.
    const QString rendrib = "^rendrib: progress ([0-9]+(\\.[0-9]+)?)%";
    QTest::newRow("the last line counts")
        << QByteArray("rendrib: frame 1 begins\nrendrib: progress 10%\nrendrib: progress 62.5%\n")
        << rendrib << 62.5;
    // A renderer may still be writing the last line, yet its 40 % already counts.
    QTest::newRow("a line not yet ended")
        << QByteArray("rendrib: progress 10%\nrendrib: progress 40%") << rendrib << 40.0;
    // -1 means that no progress is known, which keeps it apart from a real 0 %.
    QTest::newRow("no progress line") << QByteArray("rendrib: frame 1 begins\n") << rendrib << -1.0;
    QTest::newRow("other words around it are not a line start")
        << QByteArray("say rendrib: progress 30%\n") << rendrib << -1.0;
    // Each renderer brings its own pattern. This one has no ^, because the number stands in the
    // middle of the line.
    QTest::newRow("aqsis's form") << QByteArray("Frame (1) 42.5% complete [ 1 secs / 2 left ]\n")
                                  << "([0-9]+(\\.[0-9]+)?)% complete" << 42.5;
    // The newest progress line follows 100000 bytes of other output and is itself followed by a
    // warning, so neither the 5 % at the start nor the very last line may decide the result.
    QTest::newRow("the end of a long log")
        << QByteArray("rendrib: progress 5%\n") + QByteArray(100000, 'x') +
               "\nrendrib: progress 90%\nwarning\n"
        << rendrib << 90.0;
}

void TestFarmCore::frameProgress() {
    QFETCH(QByteArray, log);
    QFETCH(QString, pattern);
    QFETCH(double, percent);
    QTemporaryDir dir;
    const QString path = dir.filePath("1-local.log");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(log) == log.size());
    // Closing writes out what QFile still buffers, so the reader, which opens the log by its path,
    // finds the whole text.
    f.close();
    QCOMPARE(ReadFrameProgress(path, QRegularExpression(pattern)), percent);
    // A log that does not exist yet is no error: it reads as unknown progress, like a log without
    // a progress line.
    QCOMPARE(ReadFrameProgress(dir.filePath("missing.log"), QRegularExpression(pattern)), -1.0);
}

void TestFarmCore::mergeFrame_data() {
    // 0 none, 1 started, 2 exit 0, 3 exit 3, 4 exit 139, 5 cancelled, 6 past a time limit here
    QTest::addColumn<int>("files");
    // An empty state means that Slurm has no record of the task; answered says whether Slurm
    // replied at all.
    QTest::addColumn<QString>("slurm");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("state");
    // A part of the expected reason. An empty one is contained in any text, so those rows check
    // the state alone.
    QTest::addColumn<QString>("reason");
    const int pending = int(FrameState::Pending), running = int(FrameState::Running),
              done = int(FrameState::Done), failed = int(FrameState::Failed),
              cancelled = int(FrameState::Cancelled);
    QTest::newRow("queued") << 0 << "PENDING" << true << false << pending << "";
    QTest::newRow("running") << 1 << "RUNNING" << true << false << running << "";
    QTest::newRow("done with its picture") << 2 << "COMPLETED" << true << true << done << "";
    // The exit code and the picture on disk are enough to call a frame done once Slurm no longer
    // lists it.
    QTest::newRow("done after Slurm forgot it") << 2 << "" << true << true << done << "";
    // An exit code of 0 is not proof of success: without the picture file the frame has failed.
    QTest::newRow("exit 0 without a picture")
        << 2 << "COMPLETED" << true << false << failed << "wrote no picture";
    QTest::newRow("exit 3") << 3 << "FAILED" << true << false << failed << "exit 3";
    // A shell reports death by a signal as 128 plus its number, so 139 is signal 11, SIGSEGV.
    QTest::newRow("killed by a signal") << 4 << "FAILED" << true << false << failed << "SIGSEGV";
    QTest::newRow("past its time limit")
        << 1 << "TIMEOUT" << true << false << failed << "time limit";
    QTest::newRow("cancelled, Slurm forgot it")
        << 5 << "" << true << false << cancelled << "cancelled";
    QTest::newRow("past its time limit on this machine")
        << 6 << "" << true << false << failed << "time limit";
    QTest::newRow("its node failed") << 1 << "NODE_FAIL" << true << false << failed << "node";
    // The started mark is left from the first run, so Slurm's PENDING has to win over it or the
    // frame would look as if it were running.
    QTest::newRow("requeued after its node failed")
        << 1 << "PENDING" << true << false << pending << "";
    // The files are the same as in the next row. Here Slurm answered and does not know the task,
    // so nothing is left that could finish it and the frame has failed.
    QTest::newRow("started, Slurm forgot it, no status")
        << 1 << "" << true << false << failed << "without a status";
    // Silence from Slurm says nothing about the task, so the frame stays running and the reason
    // tells why its state is uncertain.
    QTest::newRow("Slurm does not answer")
        << 1 << "" << false << false << running << "does not answer";
}

void TestFarmCore::mergeFrame() {
    QFETCH(int, files);
    QFETCH(QString, slurm);
    QFETCH(bool, answered);
    QFETCH(bool, picture);
    QFETCH(int, state);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.tif");
    if (picture) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("picture");
    }
    FrameFiles ff;
    // One second back, so the picture written just above is not older than the start of the frame.
    ff.startedAt = QDateTime::currentSecsSinceEpoch() - 1;
    if (files == 2)
        ff.exitCode = 0;
    if (files == 3)
        ff.exitCode = 3;
    if (files == 4)
        ff.exitCode = 139;
    if (files == 5)
        ff.note = "cancelled";
    if (files == 6)
        ff.note = "ran past its time limit of 1 min";
    const SlurmTask task{slurm, "None", "vm"};
    // Null pointers stand for what is absent: no files of the frame when files is 0, no Slurm
    // record when the state is empty.
    const FrameRecord r =
        MergeFrame(files ? &ff : nullptr, slurm.isEmpty() ? nullptr : &task, answered, false, path);
    QCOMPARE(int(r.state), state);
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
}

void TestFarmCore::manifestRoundTrip() {
    FarmJob job;
    job.folder = "/jobs/a";
    job.name = "shot";
    // The quote and the $( ) must come back unchanged, because the manifest holds the plain name
    // and quoting is left to the shell script.
    job.scene = "/s/it's $(x).rib";
    job.outputFolder = "/out";
    job.split = true;
    job.options.kind = FarmKind::Local;
    job.options.throttle = 3;
    job.program = "/tools/rendrib";
    job.arguments = {"-res", "8", "8", "/jobs/a/rib/" + kFrameMark + ".rib"};
    job.environment.insert("SHADERS", "/s;/t");
    job.frames = {1, 2, 3};
    // Frame 2 has no picture, and this gap has to survive the round trip as well.
    job.pictures = {{1, "/out/f1.tif"}, {3, "/out/f3.tif"}};
    // Job 77 ran frames 1 to 3, of which 1 and 3 were cancelled; job 78 is a second attempt at
    // frame 2 alone.
    job.attempts = {{"77", {1, 2, 3}, QDateTime::currentDateTimeUtc(), {1, 3}},
                    {"78", {2}, {}, {}}};
    const FarmJob back = FromManifest(ToManifest(job), job.folder);
    QCOMPARE(back.scene, job.scene);
    QCOMPARE(back.arguments, job.arguments);
    QCOMPARE(back.environment.value("SHADERS"), "/s;/t");
    QCOMPARE(back.pictures, job.pictures);
    QCOMPARE(back.options.kind, FarmKind::Local);
    // The latest attempt that includes the frame counts: frame 2 belongs to 78, while frame 3 was
    // not repeated and stays with 77.
    QCOMPARE(back.attemptOf(2)->jobId, "78");
    QCOMPARE(back.attemptOf(3)->jobId, "77");
    QCOMPARE(back.attemptOf(3)->cancelled, (QSet<int>{1, 3}));
    // JSON that is well formed but names another format is refused, not read as an empty job.
    QVERIFY_THROWS_EXCEPTION(Error, FromManifest("{\"format\": \"other\"}", "/x"));
}

void TestFarmCore::sbatchArguments() {
    FarmJob job;
    // The % is there on purpose, since sbatch reads % in a log path as the start of a pattern such
    // as %a.
    job.folder = "/jobs/50% done";
    job.name = "shot";
    job.outputFolder = "/out";
    job.options.partition = "gpu";
    job.options.cpusPerFrame = 2;
    job.options.memoryMb = 512;
    job.options.timeLimitMin = 10;
    job.options.throttle = 8;
    const QStringList a = SbatchArguments(job, {1, 2, 3, 4});
    QVERIFY(a.contains("--array=1-4%8"));
    QVERIFY(a.contains("--partition=gpu"));
    QVERIFY(a.contains("--cpus-per-task=2"));
    QVERIFY(a.contains("--mem=512M"));
    QVERIFY(a.contains("--time=10"));
    // The folder's own % is doubled so that sbatch takes it literally, while %a and %A stay single
    // and become the task and the array job number.
    QVERIFY(a.contains("--output=/jobs/50%% done/logs/%a-%A.log"));
    // The script path is not a pattern, so its % stays single. It comes last because sbatch takes
    // whatever follows the script as the script's arguments.
    QCOMPARE(a.last(), "/jobs/50% done/frame.sh");
    // The frames of one job go into a single argument, with the same ranges as an array: 1-2 and
    // 5.
    QCOMPARE(ScancelArguments("9", {1, 2, 5}), QStringList{"9_[1-2,5]"});
    // The job number may be followed by a semicolon and the cluster's name. Text that holds no
    // number gives an empty string, not a false job.
    QCOMPARE(ParseSbatchJobId("123;cluster\n"), "123");
    QCOMPARE(ParseSbatchJobId("sbatch: error: Batch job submission failed"), "");
}

void TestFarmCore::jobFolderOnFullDisk() {
    SmallDisk disk(1 << 20);
    // Where the small disk cannot be mounted the test is skipped with the reason, not failed.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.why()));
    QTemporaryDir scenes;
    QByteArray rib;
    // Each frame carries 2000 bytes of comment, so forty frames need over 80000 bytes when split,
    // against the 65536 left free below. Writing therefore starts well and fails partway.
    for (int n = 1; n <= 40; ++n)
        rib += "FrameBegin " + QByteArray::number(n) + "\nDisplay \"f.tif\" \"file\" \"rgb\"\n" +
               QByteArray(2000, '#') + "\nWorldBegin\nWorldEnd\nFrameEnd\n";
    // The scene lies in a temporary folder of its own and so takes nothing from the small disk.
    QFile scene(scenes.filePath("anim.rib"));
    QVERIFY(scene.open(QIODevice::WriteOnly));
    scene.write(rib);
    scene.close();
    QVERIFY(disk.leaveFree(16 * 4096));
    SubmitRequest r;
    r.scene = scene.fileName();
    r.jobRoot = disk.filePath("jobs");
    // A renderer without a frames option: forty RIB files of 2 KB do not fit.
    ToolchainProfile plain = ToolchainCatalog::builtIn().profileOrDefault("bmrt");
    plain.framesOption.clear();
    try {
        PrepareJob(r, plain);
        QFAIL("the job folder was made on a full disk");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains("could not be written"), qPrintable(e.message()));
    }
    // Nothing half-made is left.
    QCOMPARE(QDir(r.jobRoot).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// No test here needs a window, so the program runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestFarmCore)
#include "tst_farmcore.moc"
