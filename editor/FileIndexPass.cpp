#include "FileIndexPass.h"

#include "RegularFile.h"

#include <QByteArray>
#include <QFile>

#include <cstring>

#include <sys/stat.h>

namespace lumenfold {

namespace {

// What the pass reads at a time.
constexpr qsizetype kBuffer = 1 << 20;

// Feeds the builder the file's bytes, read in pieces cut where the scanner allows. The bytes
// read; -1 when the file could not be read or changed while it was read, or the pass was
// cancelled.
qint64 scanFile(const QString& path, IndexBuilder& builder, const std::atomic<bool>& cancelled) {
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why))
        return -1;
    struct stat before {};
    if (::fstat(file.handle(), &before) != 0)
        return -1;
    QByteArray buffer(kBuffer, Qt::Uninitialized);
    std::size_t held = 0;
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data() + held, buffer.size() - qsizetype(held));
        if (got < 0)
            return -1;
        held += std::size_t(got);
        total += got;
        const std::size_t cut = got == 0 ? held : scanPieceCut(buffer.constData(), held);
        if (!builder.feedInSteps(buffer.constData(), cut, cancelled))
            return -1;
        std::memmove(buffer.data(), buffer.constData() + cut, held - cut);
        held -= cut;
        if (got == 0)
            break;
    }
    struct stat after {};
    if (::fstat(file.handle(), &after) != 0 || !sameFileVersion(before, after) ||
        after.st_size != total)
        return -1;
    return total;
}

} // namespace

FileIndexPass::FileIndexPass(const QString& path, DocumentLanguage language)
    : m_path(path)
    , m_language(language)
    , m_thread([this] { run(); }) {}

FileIndexPass::~FileIndexPass() {
    m_cancelled = true;
    m_thread.join();
}

void FileIndexPass::CallWhenEnded(std::function<void()> ended) {
    std::unique_lock lock(m_mutex);
    if (!m_ended) {
        m_whenEnded = std::move(ended);
        return;
    }
    lock.unlock();
    ended();
}

FileIndexPass::Result FileIndexPass::Take() {
    std::lock_guard lock(m_mutex);
    Result result = std::move(m_result);
    m_result = {};
    return result;
}

void FileIndexPass::run() {
    IndexBuilder builder(m_language, DocumentIndex{});
    const qint64 read = scanFile(m_path, builder, m_cancelled);
    if (m_cancelled)
        return;
    std::function<void()> ended;
    {
        std::lock_guard lock(m_mutex);
        m_result.index = builder.finish();
        m_result.bytesRead = read;
        m_ended = true;
        ended = std::move(m_whenEnded);
    }
    if (ended)
        ended();
}

} // namespace lumenfold
