#pragma once

#include "FileIndexPass.h"
#include "LineEnds.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

class ILoader;

namespace lumenfold {

// A file read into a new Scintilla document on a worker thread, for an editor to take over
// (TSRichEdit::LoadFromFile). The window goes on painting while a large file is read, and the
// file named at start-up is read while the window is still being built.
//
// The bytes go in as they are, line ends included, and their line ends are counted on the way.
class FileLoad {
public:
    // Room for editing left after the text, so the first edits do not grow the buffer.
    static constexpr qint64 kEditingRoom = 4 << 20;

    // Starts reading path (into a document with a style byte per character when styleBytes),
    // and, for a language, the language support's pass over the file beside it.
    FileLoad(const QString& path, bool styleBytes,
             DocumentLanguage indexLanguage = DocumentLanguage::Plain);
    // Stops the reading if it still runs, and frees a document nobody took.
    ~FileLoad();
    FileLoad(const FileLoad&) = delete;
    FileLoad& operator=(const FileLoad&) = delete;

    const QString& Path() const { return m_path; }
    bool StyleBytes() const { return m_styleBytes; }

    // Waits at most timeout for the reading to end; true once it has.
    bool WaitForEnd(std::chrono::milliseconds timeout);
    // Progress: the bytes read so far of the file's size (0 until the file is open).
    qint64 BytesRead() const { return m_read.load(std::memory_order_relaxed); }
    qint64 Size() const { return m_size.load(std::memory_order_relaxed); }

    // Whether path still names the file that was read, unchanged (same file, size and time of
    // last change): a load started earlier is worth taking only then.
    bool FileUnchanged() const;

    struct Result {
        // The document, or null when the reading failed. The caller owns it: it hands it to an
        // editor (ILoader::ConvertToDocument, SCI_SETDOCPOINTER) or releases it.
        ILoader* document = nullptr;
        LineEndCounts lineEnds;
        // Why the reading failed, as a sentence.
        QString failure;
    };
    // Once the reading has ended (it waits for the end otherwise); once.
    Result Take();
    // The pass over the file begun with the load, if any; once.
    std::unique_ptr<FileIndexPass> TakeIndexPass() { return std::move(m_indexPass); }

private:
    void run();
    void end(ILoader* document, const QString& failure);

    const QString m_path;
    const bool m_styleBytes;
    std::atomic<qint64> m_read = 0;
    std::atomic<qint64> m_size = 0;
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_awaited = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    Result m_result;
    // What the open file was (device, inode, size, time of last change), once it is open.
    std::optional<struct stat> m_openedAs;
    std::unique_ptr<FileIndexPass> m_indexPass;

    std::thread m_thread; // last: it starts once everything above is set
};

} // namespace lumenfold
