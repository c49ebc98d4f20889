// A file system of a few KiB that fills up for real (ENOSPC): a tmpfs that
// the test mounts on a fresh folder, and unmounts and removes when it ends.
// Mounting needs root (the tests run as root in CI).
#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace fennrow_test {

class small_file_system {
public:
    explicit small_file_system(size_t bytes) {
        char tmpl[] = "/tmp/fennrow-small-fs.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        path_ = tmpl;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs on " << path_ << ": " << std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~small_file_system() {
        if (mounted_ && ::umount2(path_.c_str(), 0) != 0 && ::umount2(path_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << path_ << ": " << std::strerror(errno);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace fennrow_test
