// The thread that writes CSV files beside the thread that fills them: full
// blocks, and the end of a file (its last bytes, the close and the rename),
// so that the filling thread never waits for the kernel. One job is in
// flight at a time; each thread that writes files has a writer of its own.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// Writes size bytes at data whole to fd (a write cut short goes on): 0, or
// the errno of the write that failed; done tells how many bytes the file
// took.
int csv_write_whole(int fd, const char* data, size_t size, size_t& done);

class csv_block_writer {
public:
    // The writer of the calling thread, started on its first use; null when
    // no thread can be had (then the caller writes itself).
    static csv_block_writer* of_this_thread();

    // Starts the thread; throws std::system_error when no thread can be had.
    csv_block_writer();
    // Lets the job in flight finish, then ends the thread.
    ~csv_block_writer();
    csv_block_writer(const csv_block_writer&) = delete;
    csv_block_writer& operator=(const csv_block_writer&) = delete;

    // Waits until no job is in flight, then hands job over. The job keeps
    // its outcome where its owner finds it after wait(); it must not throw.
    void start(std::function<void()> job);
    // Waits until no job is in flight.
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable work_;  // a job or the end is asked for
    std::condition_variable done_;  // the job is done
    std::function<void()> job_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};
