#pragma once

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace lumenfold {

// Runs work off the user-interface thread and hands each result to a continuation on the
// thread of this object. Work still running when it is deleted is waited for (the pool goes
// first), so a continuation never reaches a deleted owner.
class BackgroundWork : public QObject {
public:
    explicit BackgroundWork(QObject* parent = nullptr, int threads = 2)
        : QObject(parent) {
        m_pool.setMaxThreadCount(threads);
    }
    ~BackgroundWork() override { m_pool.waitForDone(); }

    template <typename Work, typename Done> void run(Work work, Done done) {
        m_pool.start([this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            QMetaObject::invokeMethod(
                this, [done = std::move(done), result] { done(std::move(*result)); },
                Qt::QueuedConnection);
        });
    }
    // Waits until no work is left (tests and benchmarks).
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

} // namespace lumenfold
