/*
 * Checks tk_thread: a functor runs on a worker thread and can run again, owned functors are
 * deleted when released while borrowed ones are not, stop wakes blocked work through the functor's
 * hook, misuse raises numbered assertions, any thrown value becomes the thread's failure, a
 * converter's done flag is seen after its earlier writes, and a thread that cannot start is a
 * level 1 error. The helpers set the scene for these checks: gate blocks without timeouts,
 * scripted_functor counts steps and runs, test_thread chooses the functor through create_functor,
 * and fetching_functor blocks in a fake fetch that only stop can end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "test_labels.h"
#include "tk_atomic.h"
#include "tk_conv.h"
#include "tk_excep.h"
#include "tk_threa.h"

namespace {

// A door the test opens; waiting on it needs no clock.
class gate {
public:
    // The flag is set under the lock and the waiters are notified after the lock is released, so a
    // waiter that tests the predicate cannot miss the opening.
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers spurious wakeups and an open() that happened before wait() was
        // called.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Runs `total` steps through the default loop, counting everything it is asked.
class scripted_functor : public tk_thread_functor {
public:
    explicit scripted_functor(int total, int* deleted = nullptr) : total_(total), deleted_(deleted) {}
    ~scripted_functor() override {
        if (deleted_) ++*deleted_;
    }
    // The goal grows with each finished run, so every run of the default loop takes total more
    // steps: with total 5 the first run stops at 5, and after finish() sets runs_ to 1 the second
    // run stops at 10.
    bool is_done() override { return steps_ >= total_ * (runs_ + 1); }
    void step() override {
        ++steps_;
        // Records which thread ran the step, so the test can tell the worker from itself.
        worker_ = std::this_thread::get_id();
    }
    void finish() override { ++runs_; }

    int steps() const { return steps_; }
    int runs() const { return runs_; }
    std::thread::id worker() const { return worker_; }

private:
    int total_;
    int* deleted_;
    std::atomic<int> steps_{0};
    std::atomic<int> runs_{0};
    std::thread::id worker_;
};

// Hands out a functor the test keeps, or builds owned ones.
class test_thread : public tk_thread {
public:
    explicit test_thread(tk_thread_functor* borrowed) : tk_thread(false), borrowed_(borrowed) {}
    test_thread(int owned_steps, int* deleted)
        : tk_thread(false), owned_steps_(owned_steps), deleted_(deleted) {}

protected:
    tk_thread_functor* create_functor() override {
        // A borrowed functor is returned without setting m_owns. With neither a borrowed functor
        // nor owned steps this returns null, which the `none` thread uses to reach assertion 105.
        if (borrowed_ || owned_steps_ < 0) return borrowed_;
        // Marks the new functor as owned, so the thread deletes it when it is released (counted
        // through deleted_).
        m_owns = true;
        return new scripted_functor(owned_steps_, deleted_);
    }

private:
    tk_thread_functor* borrowed_ = nullptr;
    int owned_steps_ = -1;
    int* deleted_ = nullptr;
};

// A record loop like the converter's: checks the stop flag per record and
// blocks in a "fetch" that only the stop hook can wake (a socket shut down).
class fetching_functor : public tk_thread_functor {
public:
    void operator()() override {
        // At record 3 it signals at_fetch_ and blocks on socket_, which only on_stop_request
        // opens. After it wakes, records_ becomes 4 and the stop check ends the loop, so a stopped
        // run always ends at 4.
        for (records_ = 0; records_ < 1000000; ++records_) {
            if (stop_requested()) break;
            if (records_ == 3) {
                at_fetch_.open();
                socket_.wait();
            }
        }
        finished_ = true;
    }
    gate at_fetch_;
    std::atomic<int> records_{0};
    std::atomic<bool> finished_{false};
    std::atomic<int> hook_called_{0};
    std::thread::id hook_thread_;

protected:
    // Runs on the thread that calls stop(), not on the worker, so it can wake a worker that is
    // blocked.
    void on_stop_request() override {
        hook_thread_ = std::this_thread::get_id();
        ++hook_called_;
        socket_.open();
    }

private:
    gate socket_;
};

// Passes only when call throws tk_mail_assertion with level 2 and the message make_err_meggase
// builds for tk_threa and that number. A normal return is a failure, and other exception types
// propagate.
void expect_assertion(const std::function<void()>& call, uint32_t line) {
    try {
        call();
        ADD_FAILURE() << "no assertion for line " << line;
    } catch (const tk_mail_assertion& e) {
        EXPECT_EQ(e.message(), make_err_meggase("tk_threa", line));
        EXPECT_EQ(e.level(), 2u);
    }
}

FENNROW_THREADED_TESTS(Thread);

TEST(Thread, RunsTheFunctorOnAWorkerAndCanRunItAgain) {
    int deleted = 0;
    scripted_functor work(5, &deleted);
    {
        test_thread t(&work);
        t.start();
        t.join();
        EXPECT_FALSE(t.is_running());
        EXPECT_EQ(work.steps(), 5);
        EXPECT_EQ(work.runs(), 1);
        EXPECT_NE(work.worker(), std::this_thread::get_id());
        EXPECT_EQ(t.failure(), nullptr);

        // Finished: start releases it and runs again.
        t.start();
        t.join();
        EXPECT_EQ(work.steps(), 10);
        EXPECT_EQ(work.runs(), 2);
        t.close();
        EXPECT_EQ(t.functor(), nullptr);
    }
    EXPECT_EQ(deleted, 0);  // borrowed, never deleted
}

TEST(Thread, OwnedFunctorIsDeletedWhenReleased) {
    int deleted = 0;
    {
        test_thread t(3, &deleted);
        t.start();
        t.join();
        EXPECT_TRUE(t.owns_functor());
        EXPECT_EQ(deleted, 0);
        t.close();
        EXPECT_EQ(deleted, 1);
        // The owned first functor was deleted by close(). This start builds a second one, which
        // the destructor must delete, so the count reaches 2.
        t.start();  // a second functor, released by the destructor
    }
    EXPECT_EQ(deleted, 2);
}

TEST(Thread, DefaultFunctorRunsUntilStoppedAndTheDestructorJoins) {
    auto t = std::make_unique<tk_thread>(false);
    t->start();
    EXPECT_TRUE(t->owns_functor());
    EXPECT_TRUE(t->is_running());  // never done by itself
    tk_thread_functor* f = t->functor();
    ASSERT_NE(f, nullptr);
    t->stop();
    t->join();
    EXPECT_FALSE(t->is_running());
    EXPECT_TRUE(f->stop_requested());

    t->start();
    // The request from the earlier stop() must not carry over into the new functor.
    EXPECT_FALSE(t->functor()->stop_requested());  // a new run starts without the old request
    // The default functor never finishes by itself, so this reset only returns if the destructor
    // stops the thread before joining it.
    t.reset();                                     // stops and joins
}

TEST(Thread, MisuseRaisesItsAssertions) {
    fetching_functor busy;
    test_thread t(&busy);
    t.start();
    // Waiting here guarantees the worker is running and blocked, so the start and close that
    // follow hit the busy-thread checks.
    busy.at_fetch_.wait();
    expect_assertion([&] { t.start(); }, 92);
    expect_assertion([&] { t.close(); }, 71);
    EXPECT_TRUE(t.is_running());
    t.stop();
    t.join();

    test_thread none(nullptr);
    expect_assertion([&] { none.start(); }, 105);
    EXPECT_FALSE(none.is_running());

    std::exception_ptr failure;
    // A null functor does not throw out of the thread procedure. It returns 0 and stores the
    // assertion in failure.
    EXPECT_EQ(tk_thread_proc(nullptr, &failure), 0u);
    ASSERT_NE(failure, nullptr);
    expect_assertion([&] { std::rethrow_exception(failure); }, 149);
}

TEST(Thread, StopWakesABlockedFetchThroughTheHook) {
    fetching_functor work;
    test_thread t(&work);
    t.start();
    work.at_fetch_.wait();
    EXPECT_EQ(work.hook_called_, 0);
    t.stop();
    t.join();
    EXPECT_EQ(work.hook_called_, 1);
    EXPECT_EQ(work.hook_thread_, std::this_thread::get_id());
    EXPECT_TRUE(work.finished_);
    EXPECT_EQ(work.records_, 4);  // the record after the fetch saw the request
    // A finished run is left alone: its connection may still be in use.
    t.stop();
    // The hook stays at one call: a stop() after the run has finished must not touch the functor.
    EXPECT_EQ(work.hook_called_, 1);
}

TEST(Thread, DestructorStopsARunThatWaitsInAFetch) {
    fetching_functor work;
    {
        test_thread t(&work);
        t.start();
        work.at_fetch_.wait();
    }
    EXPECT_EQ(work.hook_called_, 1);
    EXPECT_TRUE(work.finished_);
}

struct throwing_functor : tk_thread_functor {
    explicit throwing_functor(int kind) : kind(kind) {}
    void operator()() override {
        switch (kind) {
            case 0: throw tk_exception(std::string("boom"), 1);
            case 1: throw std::runtime_error("std boom");
            case 2: throw tk_final_exception();
            default: throw 42;
        }
    }
    int kind;
};

TEST(Thread, NoExceptionLeavesTheThread) {
    // One case for each thrown kind: tk_exception, std::runtime_error, tk_final_exception, and a
    // plain int that is no exception class.
    for (int kind = 0; kind < 4; ++kind) {
        throwing_functor work(kind);
        test_thread t(&work);
        t.start();
        t.join();
        std::exception_ptr failure = t.failure();
        ASSERT_NE(failure, nullptr) << kind;
        try {
            std::rethrow_exception(failure);
        } catch (const tk_exception& e) {
            EXPECT_EQ(kind, 0);
            EXPECT_STREQ(e.what(), "boom");
        } catch (const tk_final_exception&) {
            EXPECT_EQ(kind, 2);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(kind, 1);
            EXPECT_STREQ(e.what(), "std boom");
        } catch (int v) {
            EXPECT_EQ(kind, 3);
            EXPECT_EQ(v, 42);
        }
        // A clean run afterwards clears the failure.
        scripted_functor ok(1);
        test_thread again(&ok);
        again.start();
        again.join();
        EXPECT_EQ(again.failure(), nullptr);
    }
}

// Counters and the done flag as a converter's run writes them.
class counting_converter : public tk_converter {
public:
    void operator()() override {
        // Every record is counted and the text is set before set_done, so the test can check that
        // a reader sees these writes once done is observed.
        for (uint64_t i = 0; i < 100000 && !stop_requested(); ++i) ++records;
        current.set(L"last");
        set_done();
    }
    tk_atomic<uint64_t> records;
    tk_guarded<std::wstring> current;
};

TEST(Thread, DoneIsSeenAfterEveryValueWrittenBeforeIt) {
    counting_converter conv;
    EXPECT_FALSE(conv.is_run_done());
    test_thread t(&conv);
    t.start();
    // Blocks with acquire ordering until done stops being false, then expects the final counter
    // and text.
    conv.done.wait(false, std::memory_order_acquire);
    EXPECT_EQ(static_cast<uint64_t>(conv.records), 100000u);
    EXPECT_EQ(conv.current.get(), L"last");
    t.join();
}

FENNROW_THREADED_TESTS(ThreadDeathTest);

TEST(ThreadDeathTest, AThreadThatCannotStartIsALevelOneError) {
    // The threadsafe style runs the child in a newly started copy of the test binary instead of
    // forking a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Address space too small for another thread's stack: pthread_create fails.
    auto child = [] {
        long pages = 0;
        {
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
        }
        // The first field of /proc/self/statm is the process's total size in pages. The limit set
        // below is that size plus 4 << 20 bytes (4 MiB), too little room for many thread stacks.
        rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        struct rlimit lim = {used + (4u << 20), used + (4u << 20)};
        // Exit code 3 means the limit could not be set.
        if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
        std::vector<std::unique_ptr<tk_thread>> started;
        for (int i = 0; i < 64; ++i) {
            auto t = std::make_unique<tk_thread>(true);
            try {
                t->start();
            } catch (const tk_exception& e) {
                // The child exits with 0 only if the first failure is level 1, has the expected
                // message prefix and a non-zero code, and leaves no functor and no running thread.
                bool ok = e.level() == 1 &&
                          std::string(e.what()).rfind("Cannot start the worker thread: ", 0) == 0 &&
                          e.code() != 0 && t->functor() == nullptr && !t->is_running();
                // The threads already started are stopped and then destroyed by clear(), because
                // _Exit runs no destructors.
                for (auto& s : started) s->stop();
                started.clear();
                std::_Exit(ok ? 0 : 4);
            }
            started.push_back(std::move(t));
        }
        // Exit code 5 means all 64 threads started, so no failure was provoked.
        std::_Exit(5);
    };
    // Only exit code 0 passes. Code 3 means no limit was set, code 4 means the error was wrong,
    // and code 5 means no thread failed to start.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
