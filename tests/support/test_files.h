// Whole-file reads and writes for tests.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace fennrow_test {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, not an
// error.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and rewrites the file in binary mode, so the text is written byte for byte without
// newline translation.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace fennrow_test
