// A thread that serves requests one at a time, of which only the latest waiting one is kept:
// the GUI thread asks for work that takes longer than a frame and picks up the answer later,
// and a request made before the last one was served replaces it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace voskel {

template <class Request>
class LatestRequestWorker {
  public:
    LatestRequestWorker(const LatestRequestWorker&) = delete;
    LatestRequestWorker& operator=(const LatestRequestWorker&) = delete;

    // Queues `request` in place of any still waiting; its ticket names its answer. When no
    // thread can be started for the worker (memory or the process's threads are used up), the
    // request is served here, on the caller's thread, before this returns.
    std::uint64_t request(Request request) {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        queued_.emplace(ticket, std::move(request));
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::exception&) {
                auto [queued_ticket, queued_request] = std::move(*queued_);
                queued_.reset();
                serve(queued_ticket, std::move(queued_request), lock);
                if (!lock.owns_lock()) lock.lock();
            }
        }
        lock.unlock();
        cv_.notify_all();
        return ticket;
    }

  protected:
    LatestRequestWorker() = default;
    ~LatestRequestWorker() = default;

    // Drops the waiting request and ends the thread once the one under way is served. The
    // destructor of each worker calls it first, while what serve uses still exists.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            queued_.reset();
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Serves one request on the worker thread. Called with `lock` (on mutex_) held; it may
    // unlock it while it works and need not lock it again.
    virtual void serve(std::uint64_t ticket, Request request,
                       std::unique_lock<std::mutex>& lock) = 0;

    // With mutex_ held: a newer request waits, or the worker is ending.
    bool superseded() const { return stop_ || queued_.has_value(); }

    std::mutex mutex_;
    std::condition_variable cv_;  // notified on every request and by serve as it pleases

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || queued_.has_value(); });
            if (stop_) return;
            auto [ticket, request] = std::move(*queued_);
            queued_.reset();
            serve(ticket, std::move(request), lock);
            if (!lock.owns_lock()) lock.lock();
        }
    }

    std::thread thread_;
    bool stop_ = false;
    std::uint64_t next_ticket_ = 1;
    std::optional<std::pair<std::uint64_t, Request>> queued_;
};

// A worker whose answer to a request is one result, made whole and handed out once.
template <class Request, class Result>
class LatestResultWorker : public LatestRequestWorker<Request> {
  public:
    // The result of `ticket`, waiting at most `wait` for it; handed out once.
    std::optional<Result> take(std::uint64_t ticket, std::chrono::microseconds wait) {
        std::unique_lock lock(this->mutex_);
        this->cv_.wait_for(lock, wait, [&] { return done_ticket_ == ticket; });
        if (ticket == 0 || done_ticket_ != ticket) return std::nullopt;
        done_ticket_ = 0;
        return std::move(done_);
    }

  protected:
    LatestResultWorker() = default;
    ~LatestResultWorker() = default;

    // Makes the result of a request, on the worker thread without the lock.
    virtual Result make(Request request) = 0;

  private:
    void serve(std::uint64_t ticket, Request request, std::unique_lock<std::mutex>& lock) final {
        lock.unlock();
        Result result = make(std::move(request));
        lock.lock();
        done_ticket_ = ticket;
        done_ = std::move(result);
        this->cv_.notify_all();
    }

    std::uint64_t done_ticket_ = 0;
    Result done_{};
};

}  // namespace voskel
