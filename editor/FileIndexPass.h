#pragma once

#include "LanguageIndex.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace lumenfold {

// The language support's pass over a file (its DocumentIndex), on a worker thread that reads
// the file itself: it runs beside the file's load and needs nothing of the editor, so it can
// start with a load begun before any window exists.
class FileIndexPass {
public:
    FileIndexPass(const QString& path, DocumentLanguage language);
    // Stops the pass within the step it is on and waits for its thread.
    ~FileIndexPass();
    FileIndexPass(const FileIndexPass&) = delete;
    FileIndexPass& operator=(const FileIndexPass&) = delete;

    const QString& Path() const { return m_path; }
    DocumentLanguage Language() const { return m_language; }

    // Has ended called once the pass has ended: on the pass's thread, or on the caller's right
    // away when it has ended already.
    void CallWhenEnded(std::function<void()> ended);

    struct Result {
        DocumentIndex index;
        // The bytes read; -1 when the file could not be read or changed while it was read.
        qint64 bytesRead = -1;
    };
    // Once ended; once.
    Result Take();

private:
    void run();

    const QString m_path;
    const DocumentLanguage m_language;
    std::atomic<bool> m_cancelled = false;
    std::mutex m_mutex;
    bool m_ended = false;
    std::function<void()> m_whenEnded;
    Result m_result;
    std::thread m_thread; // last: it starts once everything above is set
};

} // namespace lumenfold
