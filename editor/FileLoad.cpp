#include "FileLoad.h"

#include "MemoryRoom.h"
#include "RegularFile.h"

#include <ILoader.h>
#include <Qsci/qsciscintillabase.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace lumenfold {

namespace {

using Sci = QsciScintillaBase;

constexpr qint64 kChunk = 1 << 20;

// Has the kernel make the pages of a buffer from its end towards its front, on helper threads,
// while a load writes into it from the front: the kernel zeroes each new page before it is
// used, which costs a load of a large file more than the copy of its bytes. The pages are made
// without their bytes being touched (MADV_POPULATE_WRITE), so the load's bytes stay as written.
class PagesAhead {
public:
    PagesAhead(char* start, qint64 length, const std::atomic<qint64>& written, int threads)
        : m_start(reinterpret_cast<std::uintptr_t>(start))
        , m_written(written) {
        const std::uintptr_t end = m_start + std::uintptr_t(length);
        m_next = qint64(end - end % kBlock); // blocks aligned to the huge pages
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~PagesAhead() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

private:
    // 2 MiB, a huge page; the helpers stop this far ahead of the load.
    static constexpr std::uintptr_t kBlock = std::uintptr_t(2) << 20;
    static constexpr std::uintptr_t kMargin = std::uintptr_t(8) << 20;

    void run() {
        while (!m_stop.load(std::memory_order_relaxed)) {
            const auto end = std::uintptr_t(m_next.fetch_sub(qint64(kBlock)));
            const std::uintptr_t begin = end - kBlock;
            const std::uintptr_t loaded =
                m_start + std::uintptr_t(m_written.load(std::memory_order_relaxed));
            if (end < kBlock || begin < loaded + kMargin)
                return;
            // Refused (an older kernel, a lack of memory): the load makes the pages itself.
            if (::madvise(reinterpret_cast<void*>(begin), kBlock, MADV_POPULATE_WRITE) != 0)
                return;
        }
    }

    const std::uintptr_t m_start;
    const std::atomic<qint64>& m_written;
    std::atomic<qint64> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Helpers for PagesAhead: a few, leaving cores to the load, the pass over the file and the
// window; none for a file that takes little memory.
int pageHelpers(qint64 size) {
    constexpr qint64 kWorthIt = qint64(32) << 20;
    if (size < kWorthIt)
        return 0;
    return std::clamp(int(std::thread::hardware_concurrency()) - 3, 0, 2);
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

QString notEnoughMemory(qint64 size) {
    return QStringLiteral("There is not enough memory for its text (%1 MB).").arg(megabytes(size));
}

// The load refused before it takes memory that the process does not have: the kernel would end
// the program, and every document in it, rather than the load.
QString tooLittleMemory(qint64 needs, qint64 longestLine, qint64 forLongestLine,
                        const MemoryRoom& room) {
    const QString part =
        longestLine > 0
            ? QCoreApplication::translate("FileLoad",
                                          " (%1 MB of it to show its longest line, of %2 MB)")
                  .arg(megabytes(forLongestLine), megabytes(longestLine))
            : QString();
    return QCoreApplication::translate("FileLoad",
                                       "There is not enough memory to open it: it needs about "
                                       "%1 MB%2, and only %3 MB are left within %4. Close other "
                                       "documents or programs, or open a smaller file.")
        .arg(megabytes(needs), part, megabytes(room.bytes), room.limitedBy);
}

bool fits(qint64 needs, const MemoryRoom& room) {
    return room.bytes < 0 || needs <= room.bytes;
}

// Where lines end in a chunk: the first and last CR or LF, or null.
const char* firstLineEnd(const char* data, qint64 length) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', std::size_t(length)));
    const auto* cr = static_cast<const char*>(std::memchr(data, '\r', std::size_t(length)));
    return !lf ? cr : !cr ? lf : std::min(lf, cr);
}

const char* lastLineEnd(const char* data, qint64 length) {
    const auto* lf = static_cast<const char*>(::memrchr(data, '\n', std::size_t(length)));
    const auto* cr = static_cast<const char*>(::memrchr(data, '\r', std::size_t(length)));
    return !lf ? cr : !cr ? lf : std::max(lf, cr);
}

} // namespace

FileLoad::FileLoad(const QString& path, bool styleBytes, DocumentLanguage indexLanguage)
    : m_path(path)
    , m_styleBytes(styleBytes)
    , m_indexPass(indexLanguage == DocumentLanguage::Plain
                      ? nullptr
                      : std::make_unique<FileIndexPass>(path, indexLanguage))
    , m_thread([this] { run(); }) {}

FileLoad::~FileLoad() {
    m_cancelled = true;
    m_thread.join();
    if (m_result.document)
        m_result.document->Release();
}

bool FileLoad::WaitForEnd(std::chrono::milliseconds timeout) {
    m_awaited.store(true, std::memory_order_relaxed);
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_done; });
}

FileLoad::Result FileLoad::Take() {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_done; });
    Result result = std::move(m_result);
    m_result = {};
    return result;
}

bool FileLoad::FileUnchanged() const {
    std::lock_guard lock(m_mutex);
    struct stat now {};
    return m_openedAs && ::stat(QFile::encodeName(m_path).constData(), &now) == 0 &&
           sameFileVersion(*m_openedAs, now);
}

void FileLoad::end(ILoader* document, const QString& failure) {
    std::lock_guard lock(m_mutex);
    m_result.document = document;
    m_result.failure = failure;
    m_done = true;
    m_ended.notify_all();
}

void FileLoad::run() {
    QFile file;
    QString why;
    if (!openRegularFile(file, m_path, &why))
        return end(nullptr, why);
    struct stat st {};
    if (::fstat(file.handle(), &st) == 0) {
        std::lock_guard lock(m_mutex);
        m_openedAs = st;
    }
    const qint64 size = file.size();
    m_size = size;
    // Measured before the buffer is made: its address space counts against RLIMIT_AS at once.
    const MemoryRoom roomBefore = MemoryRoom::Now();
    const qint64 buffer = size > 0 ? size + 1 + kEditingRoom : 0;
    if (const qint64 needs = LoadNeeds(buffer, 0, 0, m_styleBytes); !fits(needs, roomBefore))
        return end(nullptr, tooLittleMemory(needs, 0, 0, roomBefore));
    // The buffer is allocated once at its final size, with room for editing: growing a buffer
    // of hundreds of MB copies it and doubles the peak memory.
    ILoader* document = Scintilla_CreateLoader(buffer,
                                               m_styleBytes ? Sci::SC_DOCUMENTOPTION_DEFAULT
                                                            : Sci::SC_DOCUMENTOPTION_STYLES_NONE);
    if (!document)
        return end(nullptr, notEnoughMemory(size));
    const auto fail = [&](const QString& failure) {
        document->Release();
        end(nullptr, failure);
    };

    char* room = nullptr;
    Sci_Position roomLength = 0;
    Scintilla_LoaderRoom(document, &room, &roomLength);
    // Started once the load is waited for: while the window is still being built, they would
    // slow that down (making pages holds the lock on the memory map that it needs).
    std::optional<PagesAhead> pagesAhead;
    const int helpers = pageHelpers(size);

    QByteArray chunk(kChunk, Qt::Uninitialized);
    LineEndCounts& lineEnds = m_result.lineEnds; // only this thread touches it until the end
    bool crBefore = false;
    qint64 done = 0;
    // The longest line, from the line ends nearest each chunk's edges: a line inside a chunk is
    // shorter than the chunk, which the margin of the estimate covers.
    qint64 lineStart = 0;
    qint64 longestLine = 0;
    for (;;) {
        if (m_cancelled.load(std::memory_order_relaxed))
            return fail(QStringLiteral("The load was cancelled."));
        if (helpers > 0 && !pagesAhead && m_awaited.load(std::memory_order_relaxed))
            pagesAhead.emplace(room, std::min<qint64>(roomLength, size), m_read, helpers);
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return fail(file.errorString());
        if (got == 0)
            break;
        addLineEnds(lineEnds, countLineEnds(chunk.constData(), std::size_t(got)), crBefore,
                    chunk[0] == '\n');
        crBefore = chunk[got - 1] == '\r';
        if (const char* first = firstLineEnd(chunk.constData(), got)) {
            longestLine = std::max(longestLine, done + (first - chunk.constData()) - lineStart);
            lineStart = done + (lastLineEnd(chunk.constData(), got) - chunk.constData()) + 1;
        }
        if (done == 0 && got < size) {
            // Room in the line index for the lines the file has if the rest is like its start,
            // and a little more: the index then grows once, not in dozens of steps. At most a
            // line per 16 bytes, so an odd start cannot make the index larger than a quarter of
            // the file; shorter lines grow it as before.
            const qint64 lines = qint64(lineEndsIn(lineEnds)) + 1;
            const qint64 estimate = lines * size / got;
            const qint64 room = std::min(estimate + estimate / 16, size / 16);
            if (const qint64 needs = LoadNeeds(buffer, room, 0, m_styleBytes);
                !fits(needs, roomBefore))
                return fail(tooLittleMemory(needs, 0, 0, roomBefore));
            if (Scintilla_LoaderAllocateLines(document, room) != Sci::SC_STATUS_OK)
                return fail(notEnoughMemory(size));
        }
        if (document->AddData(chunk.constData(), got) != Sci::SC_STATUS_OK)
            return fail(notEnoughMemory(size));
        done += got;
        m_read.store(done, std::memory_order_relaxed);
    }
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    // The text is in; what is left to take is the layout of the longest line when it is shown.
    longestLine = std::max(longestLine, done - lineStart);
    const qint64 forLongestLine = LoadNeeds(0, 0, longestLine, m_styleBytes);
    if (const MemoryRoom room = MemoryRoom::Now(); !fits(forLongestLine, room))
        return fail(tooLittleMemory(buffer + forLongestLine, longestLine, forLongestLine, room));
    end(document, {});
}

} // namespace lumenfold
