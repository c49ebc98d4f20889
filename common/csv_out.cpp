#include "csv_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "csv_format.h"
#include "csv_path.h"
#include "last_error.h"
#include "tk_excep.h"
#include "tk_log.h"
#include "utf8.h"

namespace {
// The buffer of the last file closed on this thread, for the next file: its
// room is then neither allocated nor filled again for every file.
thread_local std::string spare_buffer;

// A file's buffer, done with, serves the thread's next file; one grown by a
// long line is not kept.
void keep_as_spare(std::string& buffer) {
    if (buffer.capacity() <= 2 * csv_output::block_size && buffer.capacity() > spare_buffer.capacity())
        spare_buffer.swap(buffer);
}

// The failures of writing, closing and naming a file, after errno (the
// system's text follows the message).
tk_exception_ex write_error(const std::string& path) {
    plat::set_last_error_from_errno();
    return tk_exception_ex("Error writing CSV file " + path + ": ", 1);
}

tk_exception_ex close_error(const std::string& path) {
    plat::set_last_error_from_errno();
    return tk_exception_ex("Error closing CSV file " + path + ": ", 1);
}

tk_exception_ex rename_error(const std::string& from, const std::string& to) {
    plat::set_last_error_from_errno();
    return tk_exception_ex("Cannot rename " + from + " to " + to + ": ", 1);
}

// A file whose write failed is refused what would make it look whole.
tk_exception incomplete_error(const std::string& path, uint32_t level) {
    return tk_exception("Error writing CSV file " + path + ": the file is incomplete", level);
}

// Where the file's last whole line ends after a failed write: written is
// the file's size before the write, kept the end of its last whole line then
// (lines: the lines up to there, counted on), done the bytes of the write
// that the file took. These are searched for line ends only when they
// start a line.
uint64_t whole_lines_end(uint64_t written, uint64_t kept, std::string_view done, uint64_t& lines) {
    if (kept != written) return kept;
    uint64_t more = 0;
    const size_t end = csv_whole_lines_end(done, more);
    lines += more;
    return written + end;
}

// Cuts the file of a failed write back to size bytes; errno stays.
void cut_back(int fd, uint64_t size, const std::string& path) {
    const int saved = errno;
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) tk_log(3, "Cannot cut %s back to its whole lines: %s", path.c_str(), std::strerror(errno));
    errno = saved;
}

// The file on fd takes the permission bits of the file at path, which it
// replaces, and its owner and group as far as this process may give them.
// Nothing when path is no regular file; failures are only logged.
void take_attributes(int fd, const std::string& path) {
    struct stat old;
    if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        tk_log(3, "Cannot read the attributes of the file for %s: %s", path.c_str(), std::strerror(errno));
        return;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Without the right to give the owner, the group may still be ours to give.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            (now.st_gid == old.st_gid || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0))
            tk_log(2, "The file for %s keeps its owner or group: %s", path.c_str(), std::strerror(errno));
    }
    if (::fchmod(fd, old.st_mode & 0777) != 0)
        tk_log(3, "Cannot give the file for %s the mode of the file it replaces: %s", path.c_str(),
               std::strerror(errno));
}
}  // namespace

csv_output::csv_output() = default;

csv_output::~csv_output() {
    if (fd_) {
        try {
            close();
        } catch (const tk_exception& e) {
            tk_log(3, "Closing CSV file: %s", e.what());
        }
    }
    keep_as_spare(buf_);
}

void csv_output::take_spare() {
    if (buf_.empty() && spare_buffer.capacity() > buf_.capacity()) {
        buf_.swap(spare_buffer);
        // Its bytes are room: nothing of them is pending.
        end_ = 0;
        in_place_ = true;
        room_ = min_room;
    }
    buf_.reserve(block_size + block_size / 4);
}

void csv_output::open(const std::wstring& path) {
    if (fd_) close();
    failed_ = false;
    lines_ = written_ = kept_bytes_ = kept_lines_ = 0;
    line_open_ = false;
    buf_.clear();
    in_place_ = false;
    room_ = min_room;
    final_path_.clear();
    path_.clear();
    if (!csv_native_path(path, path_)) {
        errno = ENOENT;
        plat::set_last_error_from_errno();
        throw tk_exception_ex("Error opening CSV file: ", 1);
    }
    open_native(O_CREAT | O_TRUNC);
}

void csv_output::open_partial(const std::wstring& path) {
    if (fd_) close();
    failed_ = false;
    lines_ = written_ = kept_bytes_ = kept_lines_ = 0;
    line_open_ = false;
    buf_.clear();
    in_place_ = false;
    room_ = min_room;
    final_path_.clear();
    path_.clear();
    if (!csv_native_path(path, final_path_)) {
        errno = ENOENT;
        plat::set_last_error_from_errno();
        throw tk_exception_ex("Error opening CSV file: ", 1);
    }
    path_ = final_path_ + csv_part_suffix;
    // The part file is always created afresh, never through a link: one left
    // by an earlier run (or a link of that name) goes first.
    if (!try_open_native(O_CREAT | O_EXCL)) {
        if (errno != EEXIST) open_failed();
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            plat::set_last_error_from_errno();
            throw tk_exception_ex("Error opening CSV file " + path_ + ": ", 1);
        }
        open_native(O_CREAT | O_EXCL);
    }
    // Its records are no more open to others than the file's it replaces.
    take_attributes(fd_.get(), final_path_);
}

bool csv_output::try_open_native(int flags) {
    int fd;
    do {
        fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_.reset(fd);
    take_spare();
    return true;
}

void csv_output::open_failed() {
    plat::set_last_error_from_errno();
    tk_log(3, "Cannot open CSV file %s", path_.c_str());
    throw tk_exception_ex("Error opening CSV file " + path_ + ": ", 1);
}

void csv_output::open_native(int flags) {
    if (!try_open_native(flags)) open_failed();
}

void csv_output::write_failed() {
    failed_ = true;
    throw write_error(path_);
}

void csv_output::wrote(std::string_view bytes, size_t done, bool ends_line, uint64_t lines) {
    if (done == bytes.size()) {
        written_ += done;
        if (ends_line) {
            kept_bytes_ = written_;
            kept_lines_ = lines;
        }
        return;
    }
    kept_bytes_ = whole_lines_end(written_, kept_bytes_, bytes.substr(0, done), kept_lines_);
    cut_back(fd_.get(), kept_bytes_, path_);
    written_ = kept_bytes_;
}

void csv_output::write_all(const char* data, size_t size) {
    size_t done = 0;
    const int error = csv_write_whole(fd_.get(), data, size, done);
    wrote(std::string_view(data, size), done, !line_open_, lines_);
    if (error == 0) return;
    errno = error;
    write_failed();
}

void csv_output::write_block() {
    if (!fd_ || failed_) return flush();
    if (!writer_) writer_ = csv_block_writer::of_this_thread();
    if (!writer_) return flush();
    settle_in_flight();
    // The pending bytes alone, then the buffers change places.
    const bool was_in_place = in_place_;
    if (in_place_) buf_.resize(end_);
    buf_.swap(back_);
    block_ends_line_ = !line_open_;
    block_lines_ = lines_;
    block_failed_.store(false, std::memory_order_relaxed);
    writer_->start([this] {
        block_error_ = csv_write_whole(fd_.get(), back_.data(), back_.size(), block_done_);
        if (block_error_ != 0) block_failed_.store(true, std::memory_order_relaxed);
    });
    in_flight_ = true;
    // The other buffer takes the next bytes as this one would have: written
    // in place, all of it is room; else appended to (a caller may hold it).
    if (was_in_place) end_ = 0;
    else buf_.clear();
    room_ = min_room;
    buf_.reserve(block_size + block_size / 4);
}

void csv_output::settle_in_flight() {
    if (!in_flight_) return;
    in_flight_ = false;
    writer_->wait();
    wrote(back_, block_done_, block_ends_line_, block_lines_);
    // One very long line grew the buffer: give the memory back.
    if (back_.capacity() > 8 * block_size) std::string().swap(back_);
    if (block_error_ == 0) return;
    drop_pending();
    errno = block_error_;
    write_failed();
}

void csv_output::settle() {
    buf_.resize(end_);
    in_place_ = false;
    room_ = min_room;
}

void csv_output::grow(size_t need) {
    // The room doubles up to a block while lines are written in place, so
    // that it is filled only a few times per block; it stays within the
    // memory the buffer holds unless a line needs more.
    size_t n = end_ + need + room_;
    if (n > buf_.capacity()) n = std::max(buf_.capacity(), end_ + need + min_room);
    buf_.resize(n);
    room_ = std::min(2 * room_, block_size);
}

void csv_output::drop_pending() {
    if (in_place_) end_ = 0;
    else buf_.clear();
}

void csv_output::flush() {
    if (!fd_) return;
    settle_in_flight();
    const size_t n = pending();
    if (n == 0) return;
    if (failed_) {
        // Bytes after a failed write would follow a gap: never written.
        drop_pending();
        throw incomplete_error(path_, 0);
    }
    try {
        write_all(buf_.data(), n);
    } catch (...) {
        drop_pending();
        throw;
    }
    drop_pending();
    // One very long line grew the buffer: give the memory back.
    if (buf_.capacity() > 8 * block_size) {
        std::string().swap(buf_);
        in_place_ = false;
        room_ = min_room;
        buf_.reserve(block_size + block_size / 4);
    }
}

void csv_output::close_fd() {
    if (fd_.close() != 0) {
        failed_ = true;
        throw close_error(path_);
    }
}

void csv_output::close() {
    if (!fd_) return;
    if (failed_) {
        // Reported when it failed: the file keeps what it holds.
        if (in_flight_) {
            in_flight_ = false;
            writer_->wait();
        }
        drop_pending();
        if (fd_.close() != 0) tk_log(3, "Closing CSV file %s: %s", path_.c_str(), std::strerror(errno));
        return;
    }
    try {
        flush();
    } catch (...) {
        fd_.reset();
        throw;
    }
    close_fd();
}

void csv_output::complete() {
    if (fd_ && !failed_) {
        try {
            flush();
        } catch (...) {
            fd_.reset();
            throw;
        }
        if (!final_path_.empty()) take_attributes(fd_.get(), final_path_);
    }
    close();
    if (failed_) throw incomplete_error(path_, 1);
    if (final_path_.empty()) return;
    if (::rename(path_.c_str(), final_path_.c_str()) != 0) throw rename_error(path_, final_path_);
    path_ = final_path_;
    final_path_.clear();
}

std::unique_ptr<csv_finishing> csv_output::finish_later() {
    if (!writer_) writer_ = csv_block_writer::of_this_thread();
    // A block that failed is reported here, and the file closed, as
    // complete() would do.
    if (fd_ && !failed_ && writer_) {
        try {
            settle_in_flight();
        } catch (...) {
            fd_.reset();
            throw;
        }
    }
    std::unique_ptr<csv_finishing> later(new csv_finishing());
    if (!fd_ || failed_ || !writer_) {
        // Completed here: the handle has nothing to wait for.
        later->waited_ = true;
        later->path_ = final_path_.empty() ? path_ : final_path_;
        complete();
        return later;
    }
    later->writer_ = writer_;
    later->fd_ = std::move(fd_);
    if (in_place_) buf_.resize(end_);
    later->bytes_.swap(buf_);
    in_place_ = false;
    room_ = min_room;
    later->path_.swap(path_);
    later->final_path_.swap(final_path_);
    later->written_ = written_;
    later->kept_bytes_ = kept_bytes_;
    csv_finishing* f = later.get();
    writer_->start([f] { f->run(); });
    return later;
}

void csv_finishing::run() noexcept {
    auto fail = [this](step at) {
        failed_ = at;
        error_ = errno;
    };
    size_t done = 0;
    if (const int error = csv_write_whole(fd_.get(), bytes_.data(), bytes_.size(), done); error != 0) {
        errno = error;
        fail(step::writing);
        // Back to the file's last whole line.
        uint64_t lines = 0;
        cut_back(fd_.get(), whole_lines_end(written_, kept_bytes_, std::string_view(bytes_).substr(0, done), lines),
                 path_);
        fd_.reset();
        return;
    }
    if (!final_path_.empty()) take_attributes(fd_.get(), final_path_);
    if (fd_.close() != 0) {
        fail(step::closing);
    } else if (!final_path_.empty() && ::rename(path_.c_str(), final_path_.c_str()) != 0) {
        fail(step::renaming);
    }
}

void csv_finishing::wait() {
    if (waited_) return;
    waited_ = true;
    writer_->wait();
    keep_as_spare(bytes_);
    if (failed_ == step::none) return;
    errno = error_;
    switch (failed_) {
    case step::writing: throw write_error(path_);
    case step::closing: throw close_error(path_);
    default: throw rename_error(path_, final_path_);
    }
}

csv_finishing::~csv_finishing() {
    try {
        wait();
    } catch (const tk_exception& e) {
        tk_log(3, "Completing CSV file: %s", e.what());
    }
}

void csv_output::discard() noexcept {
    // The block being written, failed or not, is given up with the file.
    if (in_flight_) {
        in_flight_ = false;
        writer_->wait();
    }
    buf_.clear();
    in_place_ = false;
    room_ = min_room;
    fd_.reset();
    if (final_path_.empty()) return;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        tk_log(3, "Cannot delete %s: %s", path_.c_str(), std::strerror(errno));
    path_.clear();
    final_path_.clear();
}
