/*
 * Runs jobs on one background thread per calling thread, one job at a time, beside a helper that
 * writes a buffer whole to a descriptor. start and wait block on done_ until busy_ clears; run
 * sleeps on work_ until busy_ or quit_, runs the job without the lock, then clears busy_. The
 * destructor sets quit_ and joins.
 */
#include "csv_block_writer.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "tk_log.h"

int csv_write_whole(int fd, const char* data, size_t size, size_t& done) {
    done = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal-cut write retries the same bytes; any other error returns with done
            // counting the bytes already taken.
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
        done += static_cast<size_t>(n);
    }
    return 0;
}

csv_block_writer* csv_block_writer::of_this_thread() {
    thread_local std::unique_ptr<csv_block_writer> writer;
    // After one failed start, this thread gets null on every later call, with no retry.
    thread_local bool refused = false;
    if (!writer && !refused) {
        try {
            writer = std::make_unique<csv_block_writer>();
        } catch (const std::system_error& e) {
            refused = true;
            tk_log(2, "CSV files are written by the converting thread alone: %s", e.what());
        }
    }
    return writer.get();
}

// thread_ is the last member, so the mutex, the condition variables and the flags exist before
// run() first uses them.
csv_block_writer::csv_block_writer() : thread_([this] { run(); }) {}

csv_block_writer::~csv_block_writer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void csv_block_writer::start(std::function<void()> job) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        job_ = std::move(job);
        busy_ = true;
    }
    work_.notify_one();
}

void csv_block_writer::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
}

void csv_block_writer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return busy_ || quit_; });
        // A job handed over is done also when the end is asked for.
        if (!busy_) return;
        std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        // The job's captures are destroyed outside the lock and before busy_ clears, so a caller
        // woken by wait() finds them released.
        job = nullptr;
        lock.lock();
        busy_ = false;
        done_.notify_one();
    }
}
