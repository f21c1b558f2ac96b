// Types into three document windows of a lumenfold main window until it is killed: a new
// scene, the small file and the large file named on the command line. Every edit the documents
// see is printed on stdout, before the journal hears of it, as
//     E DOC NANOSECONDS I POSITION HEXBYTES     or     E DOC NANOSECONDS D POSITION LENGTH
// (NANOSECONDS on CLOCK_MONOTONIC), after one line per document "BASE DOC NAME HEXTEXT" (the
// large file's text is left out: it is the file) and "READY".
#include "AnswerNo.h"
#include "JournalWiring.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "RibEditForm.h"
#include "ServicedMainForm.h"
#include "TextDocument.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <unistd.h>

using namespace lumenfold;

namespace {

qint64 now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Straight to the pipe: what was written is there even when the process is killed next.
void say(const QByteArray& line) {
    qsizetype at = 0;
    while (at < line.size()) {
        const ssize_t n = ::write(1, line.constData() + at, size_t(line.size() - at));
        if (n <= 0)
            _exit(3);
        at += n;
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: journal_typist SMALLFILE LARGEFILE SEED\n");
        return 2;
    }
    QStringList errors, answers, filters;
    AnswerNo documentDialogs;
    testsupport::ServicedMainForm main(
        std::make_unique<RecordingDialogs>(&errors, &answers, &filters), &documentDialogs);
    main.show();
    // Made as File > New and File > Open make them, but each edit is printed before the journal
    // hears of it: whatever reached the journal was printed.
    std::vector<TRibEditForm*> forms;
    for (int doc = 0; doc < 3; ++doc) {
        forms.push_back(main.NewDocumentWindow());
        if (doc == 0)
            forms.back()->NewScene();
        else
            forms.back()->OpenFile(QString::fromLocal8Bit(argv[doc]));
    }
    for (int doc = 0; doc < 3; ++doc) {
        TextDocument& document = forms[size_t(doc)]->Document();
        say("BASE " + QByteArray::number(doc) + ' ' + document.name().toUtf8() + ' ' +
            (doc < 2 ? document.text().toHex() : QByteArray("-")) + '\n');
        QObject::connect(&document, &TextDocument::textInserted, &main,
                         [doc](qint64 position, const QByteArray& bytes) {
                             say("E " + QByteArray::number(doc) + ' ' + QByteArray::number(now()) +
                                 " I " + QByteArray::number(position) + ' ' + bytes.toHex() + '\n');
                         });
        QObject::connect(
            &document, &TextDocument::textDeleted, &main, [doc](qint64 position, qint64 length) {
                say("E " + QByteArray::number(doc) + ' ' + QByteArray::number(now()) + " D " +
                    QByteArray::number(position) + ' ' + QByteArray::number(length) + '\n');
            });
        main.Journal().follow(forms[size_t(doc)]);
    }
    say("READY\n");
    QRandomGenerator random(QByteArray(argv[3]).toUInt());
    QTimer typing;
    typing.setInterval(1);
    QObject::connect(&typing, &QTimer::timeout, &main, [&] {
        TRibEditForm* form = forms[random.bounded(3)];
        TSRichEdit* edit = form->RIBEdit();
        const int action = random.bounded(1000);
        if (action < 700) {
            QTest::keyClick(edit, char('a' + random.bounded(26)));
        } else if (action < 800) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (action < 900) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (action < 950) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else if (action < 990) {
            edit->SetSelStart(int(random.bounded(quint32(edit->TextLength() + 1))));
        } else {
            // A paste of 40 kB: the journals grow past small documents and are compacted.
            QByteArray block;
            while (block.size() < 40000)
                block += QByteArray(58, char('A' + random.bounded(26))) + "\r\n";
            edit->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, block.size(), block.constData());
        }
    });
    typing.start();
    return app.exec();
}
