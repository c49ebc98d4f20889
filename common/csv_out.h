// Buffered output file of the CSV writer. Callers append whole lines to the
// buffer and commit them; bytes reach the file in large blocks, and every
// write and the close are checked. A full block is written by the thread's
// writer (csv_block_writer) while the next one fills; its failure is
// reported by a later commit() (see there), or by flush() or close().
// A file whose write failed is cut back to its last whole line and never
// gets its final name.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "csv_block_writer.h"
#include "unique_fd.h"

// The ending of a file written under a temporary name until it is whole.
inline constexpr const char csv_part_suffix[] = ".part";

class csv_output {
public:
    static constexpr size_t block_size = 1u << 20;

    csv_output();
    // Closes without reporting: callers that need to know call close() first.
    ~csv_output();
    csv_output(const csv_output&) = delete;
    csv_output& operator=(const csv_output&) = delete;

    // Creates or empties the file; a link in its place is never followed.
    // Throws tk_exception_ex (level 1) with "Error opening CSV file ", the
    // path, ": " and the system's text.
    void open(const std::wstring& path);
    // The same for a file that gets its name only when it is whole: the
    // bytes go to path + ".part" (an earlier one of that name is replaced),
    // and complete() renames it to path. When path is a file, the part
    // file takes its permission bits, and its owner and group where this
    // process may give them (again when it takes its place).
    void open_partial(const std::wstring& path);
    // The file being written (the part file until complete()).
    const std::string& path() const { return path_; }
    bool is_open() const { return static_cast<bool>(fd_); }
    // A write failed: the file is incomplete. A block still being written
    // counts once a later commit(), flush() or close() has reported it.
    bool failed() const { return failed_; }
    // The lines the file is known to hold whole (counted by commit_line());
    // after a failed write, every line it holds: it was cut back to the
    // end of the last of them.
    uint64_t lines_kept() const { return kept_lines_; }

    // Pending bytes; append to it, then commit() (or drop what was appended).
    std::string& buffer() {
        if (in_place_) settle();
        return buf_;
    }
    // How many bytes are pending.
    size_t pending() const { return in_place_ ? end_ : buf_.size(); }

    // Writing in place, without a std::string append per piece: place(need)
    // gives where the pending bytes end, with room for at least need bytes
    // after it up to place_end(). Bytes written there count once placed(p)
    // says where they end. The room is kept from line to line (buffer()
    // gives it up), so it is not filled anew for every line.
    char* place(size_t need) {
        if (!in_place_) begin_in_place();
        if (buf_.size() - end_ < need) grow(need);
        return buf_.data() + end_;
    }
    char* place_end() { return buf_.data() + buf_.size(); }
    // p: within the room that place() gave.
    void placed(const char* p) { end_ = static_cast<size_t>(p - buf_.data()); }
    // Where p is in the buffer.
    size_t offset(const char* p) const { return static_cast<size_t>(p - buf_.data()); }
    // Drops the pending bytes from size on.
    void truncate(size_t size) { buffer().resize(size); }
    // Appends bytes to the pending ones, in place.
    void append(std::string_view bytes) {
        char* p = place(bytes.size());
        bytes.copy(p, bytes.size());
        placed(p + bytes.size());
    }

    // Writes the buffer out once it holds a block. Throws tk_exception_ex
    // (level 1) once the block being written has failed: as soon as that is
    // known, and at the latest when the buffer is half full again (the
    // block is waited for then), so that a failure is never held back for
    // long, also not while the caller waits for more lines.
    // The pending bytes may end inside a line.
    void commit() {
        line_open_ = true;
        push();
    }
    // commit() for pending bytes that end where a line ends.
    void commit_line() {
        ++lines_;
        line_open_ = false;
        push();
    }
    // Writes every pending byte, and waits for the block being written.
    // Throws tk_exception_ex (level 1) on failure; after a failure, pending
    // bytes are dropped and refused (level 0).
    void flush();
    // Flushes and closes; throws on a failed write or close that was not
    // reported before. Idempotent. A part file keeps its part name.
    void close();
    // Flushes, closes and gives a part file its final name (which replaces
    // a file or link of that name). Throws like close(), or when the rename
    // fails; the part file then stays. A file whose write failed is closed
    // and keeps its part name: throws (level 1) naming it.
    void complete();
    // complete() by the thread's writer while the caller goes on: the
    // returned handle tells how it ended. The file is then closed here.
    // Without a writer, or when a block before failed, the file is
    // completed at once (throwing as complete()).
    std::unique_ptr<class csv_finishing> finish_later();
    // Gives up a part file that is not complete: its pending bytes are
    // dropped, it is closed and removed. Other files are only closed.
    // Failures are only logged.
    void discard() noexcept;

private:
    void push() {
        if (pending() >= block_size) write_block();
        else if (in_flight_ && (pending() >= block_size / 2 || block_failed_.load(std::memory_order_relaxed)))
            settle_in_flight();
    }
    void open_native(int flags);
    // Opens path_; false (errno set) when it cannot.
    bool try_open_native(int flags);
    // Throws the failure of the last open.
    [[noreturn]] void open_failed();
    void write_all(const char* data, size_t size);
    // The pending bytes go to the writer, and the buffer it wrote before
    // takes the next ones; without a writer they are written here.
    void write_block();
    // Waits for the block being written; throws when it failed.
    void settle_in_flight();
    // Counts a write of bytes that the file took done of: a failed one
    // cuts the file back to its last whole line. ends_line: the bytes end a
    // line, lines: then the lines written up to there.
    void wrote(std::string_view bytes, size_t done, bool ends_line, uint64_t lines);
    // Throws the failure of a write, with errno set.
    [[noreturn]] void write_failed();
    void close_fd();
    void begin_in_place() {
        end_ = buf_.size();
        in_place_ = true;
    }
    // The buffer ends with its pending bytes again.
    void settle();
    void grow(size_t need);
    // The buffer of a file before, room and all, when this one has none.
    void take_spare();
    // Empties the buffer (keeping its room when in place).
    void drop_pending();

    plat::unique_fd fd_;
    std::string path_;        // native path of the file written
    std::string final_path_;  // the name a part file gets; empty otherwise
    bool failed_ = false;
    // Lines committed whole, and whether the pending bytes end inside one.
    uint64_t lines_ = 0;
    bool line_open_ = false;
    // The bytes the file holds, and of them those up to its last line
    // known to be whole, and the lines up to there.
    uint64_t written_ = 0;
    uint64_t kept_bytes_ = 0;
    uint64_t kept_lines_ = 0;
    // The pending bytes; when in_place_ they end at end_ and the rest is room.
    std::string buf_;
    size_t end_ = 0;
    bool in_place_ = false;
    // The room that the next growth adds beyond what is asked for.
    static constexpr size_t min_room = 256;
    size_t room_ = min_room;
    // The block being written by the writer (in_flight_), or the buffer it
    // wrote last, and the outcome of its write.
    std::string back_;
    bool in_flight_ = false;
    int block_error_ = 0;
    size_t block_done_ = 0;
    // Whether that block ends a line, and the lines up to its end.
    bool block_ends_line_ = false;
    uint64_t block_lines_ = 0;
    // Set by the writer as soon as the block fails, so that the failure is
    // reported by the next line committed.
    std::atomic<bool> block_failed_{false};
    csv_block_writer* writer_ = nullptr;
};

// A file that the writer completes (see csv_output::finish_later).
class csv_finishing {
public:
    // Waits for the writer; a failure nobody asked for is logged.
    ~csv_finishing();
    csv_finishing(const csv_finishing&) = delete;
    csv_finishing& operator=(const csv_finishing&) = delete;
    // Waits until the file is complete; throws as csv_output::complete()
    // does when it is not. Reports once.
    void wait();
    // The file's name once it is complete.
    const std::string& path() const { return final_path_.empty() ? path_ : final_path_; }

private:
    friend class csv_output;
    csv_finishing() = default;
    // On the writer's thread: the last bytes, the close, the rename.
    void run() noexcept;

    enum class step { none, writing, closing, renaming };
    csv_block_writer* writer_ = nullptr;
    plat::unique_fd fd_;
    std::string bytes_;
    std::string path_;        // the file written
    std::string final_path_;  // the name a part file gets; empty otherwise
    // The bytes the file held before, and of them those up to its last
    // line known to be whole.
    uint64_t written_ = 0;
    uint64_t kept_bytes_ = 0;
    step failed_ = step::none;
    int error_ = 0;
    bool waited_ = false;
};
