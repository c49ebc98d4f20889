// A MariaDB server of a test's own, started by the test server script
// (FENNROW_TEST_SERVER_SCRIPT) in a folder of the test's own with further
// server options, and stopped when it goes.
//
//   fennrow_test::temp_folder dir;
//   fennrow_test::own_server server(dir.path(), "--max-connections=20");
//   server.srv;                         // its host, port, user and password
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "test_server.h"

namespace fennrow_test {

// Runs a shell command (paths of mkdtemp, no other text); a failure fails
// the test with the command's output.
inline void run_shell(const std::string& command, const std::string& log) {
    const int rc = std::system((command + " >" + log + " 2>&1").c_str());
    if (rc != 0) {
        std::ifstream in(log, std::ios::binary);
        fail_test("failed (" + std::to_string(rc) + "): " + command + "\n" +
                  std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
}

// The folder of a server started by the script; the server in it is stopped
// when this goes, also after a start that failed half-way.
struct server_folder {
    std::string path;
    ~server_folder() {
        const std::string stop = std::string("bash ") + FENNROW_TEST_SERVER_SCRIPT + " stop " + path;
        if (std::system((stop + " >/dev/null 2>&1").c_str()) != 0)
            ADD_FAILURE() << "cannot stop the server in " << path;
    }
};

// The server, in dir/server; `args` are server options separated by
// blanks (paths of mkdtemp, no other text).
class own_server {
public:
    own_server(const std::string& dir, const std::string& args) : folder_{dir + "/server"} {
        run_shell("EXTRA_MYSQLD_ARGS='" + args + "' bash " + FENNROW_TEST_SERVER_SCRIPT + " start " + folder_.path,
                  dir + "/server.log");
        std::string why;
        if (!load_test_server_from(folder_.path, srv, why)) fail_test(why);
    }

    // A global status counter of the server.
    unsigned long status(const std::string& name) const {
        test_sql_conn admin(srv, "");
        const auto rows = admin.rows("SHOW GLOBAL STATUS LIKE '" + name + "'");
        if (rows.size() != 1 || rows[0].size() != 2 || !rows[0][1]) fail_test("no status " + name);
        return std::stoul(*rows[0][1]);
    }

    test_server srv;

private:
    server_folder folder_;
};

// A folder under /tmp, removed with everything in it at the end.
class temp_folder {
public:
    temp_folder() {
        char tmpl[] = "/tmp/fn-server.XXXXXX";
        if (!::mkdtemp(tmpl)) fail_test("mkdtemp failed");
        path_ = tmpl;
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fennrow_test
