#pragma once

#include "core/database.h"
#include "core/failure_codes.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvela {

using StoreOpener = std::function<Result<std::unique_ptr<ReportDatabase>>()>;

// Reads the reports away from the window's thread: one thread with a connection of its own, opened
// there as soon as the worker is made (a failure is the first job's answer, and the job after it
// opens again) and closed there at the end. Jobs run one after the other in the order given.
class ReviewWorker
{
public:
    explicit ReviewWorker(StoreOpener open);
    ~ReviewWorker();
    ReviewWorker(const ReviewWorker&) = delete;
    ReviewWorker& operator=(const ReviewWorker&) = delete;

    // Runs `job` on the worker's thread, then `done` with its result on `receiver`'s thread; not
    // when `receiver` is gone by then.
    template <typename T>
    void run(QObject* receiver, std::function<Result<T>(ReportDatabase&)> job,
             std::function<void(const Result<T>&)> done)
    {
        post([this, receiver = QPointer<QObject>(receiver), job = std::move(job), done = std::move(done)] {
            if (m_closing)
                return;
            auto result = std::make_shared<Result<T>>(withStore<T>(job));
            if (receiver)
                QMetaObject::invokeMethod(
                    receiver.data(), [done, result] { done(*result); }, Qt::QueuedConnection);
        });
    }

private:
    void post(std::function<void()> task);
    Result<ReportDatabase*> store();

    template <typename T> Result<T> withStore(const std::function<Result<T>(ReportDatabase&)>& job)
    {
        Result<ReportDatabase*> db = store();
        if (!db)
            return db.failure();
        return job(**db);
    }

    StoreOpener m_open;
    QThread m_thread;
    // Lives in m_thread; the jobs are its events.
    QObject* m_context = nullptr;
    std::unique_ptr<ReportDatabase> m_db;
    std::optional<Failure> m_openFailure;
    // Set at the end: jobs still waiting are dropped.
    std::atomic<bool> m_closing{false};
};

// A tab's readings of which only the latest counts: a job still waiting when a later one is asked
// for is skipped, and only the latest answer is handed on.
class LatestReading
{
public:
    // Drops the answers of the readings asked for so far.
    void drop() { m_latest->store(++m_count); }

    template <typename T>
    void run(ReviewWorker& worker, QObject* receiver, std::function<Result<T>(ReportDatabase&)> job,
             std::function<void(const Result<T>&)> done)
    {
        drop();
        worker.run<T>(
            receiver,
            [job = std::move(job), latest = m_latest, request = m_count](ReportDatabase& db) -> Result<T> {
                if (latest->load() != request)
                    return Failure{FailureCode::ReviewCancelled, {}};
                return job(db);
            },
            [done = std::move(done), latest = m_latest, request = m_count](const Result<T>& answer) {
                if (latest->load() == request)
                    done(answer);
            });
    }

private:
    std::uint64_t m_count = 0;
    // The reading asked for last, read by the worker's thread too.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest = std::make_shared<std::atomic<std::uint64_t>>();
};

} // namespace korvela
