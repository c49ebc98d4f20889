#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "csv_in.h"
#include "csv_out.h"
#include "csv_test_util.h"
#include "test_labels.h"
#include "tk_excep.h"
#include "unprivileged.h"
#include "utf8.h"

using csv_test::read_bytes;
using csv_test::temp_dir;
using csv_test::write_bytes;

namespace {

std::vector<std::string> read_all(const std::string& path, std::string_view delim) {
    csv_input in;
    in.open(std::wstring(path.begin(), path.end()));
    std::vector<std::string> out;
    std::string rec;
    while (in.read_record(rec, delim)) out.push_back(rec);
    EXPECT_TRUE(in.at_end());
    return out;
}

TEST(CsvInput, RecordsGoOnInsideQuotes) {
    temp_dir dir;
    const std::string f = dir.file("t.csv");
    write_bytes(f,
                "\xEF\xBB\xBF"
                "h1;h2\r\n"
                "\"a\r\nb\";c\r\n"
                "\"x\ny\"\r\n"
                "\r\n"
                "\"ends\r\"\r\n"
                "bare\rcr\r\n"
                "lf only\n"
                "last");
    EXPECT_EQ(read_all(f, ";"), (std::vector<std::string>{"h1;h2", "\"a\r\nb\";c", "\"x\ny\"", "", "\"ends\r\"",
                                                          "bare\rcr", "lf only", "last"}));
}

TEST(CsvInput, OpenQuoteRunsToTheEndOfTheFile) {
    temp_dir dir;
    const std::string f = dir.file("t.csv");
    write_bytes(f, "a\r\n\"never\r\nclosed\r\n");
    EXPECT_EQ(read_all(f, ";"), (std::vector<std::string>{"a", "\"never\r\nclosed\r"}));
}

TEST(CsvInput, NoLineLengthLimitAndRewind) {
    temp_dir dir;
    const std::string f = dir.file("t.csv");
    const std::string big(300000, 'z');
    write_bytes(f, "\xEF\xBB\xBF" + big + "\r\n\"" + big + "\n" + big + "\"\r\n");
    csv_input in;
    in.open(dir.wfile("t.csv"));
    std::string rec;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(in.read_record(rec, ";"));
        EXPECT_EQ(rec, big);  // byte-order mark skipped each time
        ASSERT_TRUE(in.read_record(rec, ";"));
        EXPECT_EQ(rec, "\"" + big + "\n" + big + "\"");
        EXPECT_FALSE(in.read_record(rec, ";"));
        EXPECT_TRUE(in.at_end());
        in.rewind();
    }
}

TEST(CsvInput, ReadFailureEndsTheFile) {
    temp_dir dir;
    csv_input in;
    // A folder opens for reading but every read fails (EISDIR).
    ASSERT_NO_THROW(in.open(dir.wpath()));
    std::string rec;
    EXPECT_FALSE(in.read_record(rec, ";"));
    EXPECT_TRUE(in.at_end());
    EXPECT_FALSE(in.read_record(rec, ";"));
}

TEST(CsvInput, MissingFileIsAnError) {
    temp_dir dir;
    csv_input in;
    try {
        in.open(dir.wfile("missing.csv"));
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level(), 1u);
        EXPECT_EQ(e.message().rfind("Error opening CSV file", 0), 0u) << e.message();
    }
}

FENNROW_THREADED_TESTS(CsvOutput);

TEST(CsvOutput, BuffersAndWritesEverythingOnClose) {
    temp_dir dir;
    const std::string f = dir.file("o.csv");
    std::string expected;
    {
        csv_output out;
        out.open(dir.wfile("o.csv"));
        for (int i = 0; i < 50000; ++i) {
            std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'q') + "\r\n";
            out.buffer() += line;
            expected += line;
            out.commit();
        }
        // Not flushed per line: less than a block may still be pending.
        EXPECT_LT(out.buffer().size(), csv_output::block_size);
        out.close();
        EXPECT_FALSE(out.is_open());
    }
    EXPECT_EQ(read_bytes(f), expected);
}

// Lines written in place and lines appended to the buffer, dropped ends and
// blocks written out between them: the file holds what was kept, in order.
TEST(CsvOutput, InPlaceAndAppendedLinesMix) {
    temp_dir dir;
    std::string expected;
    {
        csv_output out;
        out.open(dir.wfile("p.csv"));
        for (int i = 0; i < 60000; ++i) {
            const std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'p') + "\r\n";
            const size_t mark = out.pending();
            if (i % 7 == 3) {
                out.buffer() += line;
            } else {
                // In pieces of at most 64 bytes, each with room asked for.
                for (size_t at = 0; at < line.size(); at += 64) {
                    const size_t n = std::min<size_t>(64, line.size() - at);
                    char* p = out.place(n);
                    ASSERT_GE(out.place_end() - p, static_cast<long>(n));
                    std::memcpy(p, line.data() + at, n);
                    out.placed(p + n);
                }
            }
            ASSERT_EQ(out.pending(), mark + line.size());
            if (i % 11 == 5) {
                out.truncate(mark);  // dropped again
            } else {
                expected += line;
            }
            out.commit();
            ASSERT_LT(out.pending(), csv_output::block_size);
        }
        out.close();
    }
    EXPECT_EQ(read_bytes(dir.file("p.csv")), expected);
}

// Files written in turn on one thread, each after a file of other lengths
// (one given up with bytes pending, one with a line of several blocks): each
// holds only its own bytes.
TEST(CsvOutput, FilesInTurnHoldOnlyTheirOwnBytes) {
    temp_dir dir;
    const struct {
        size_t lines, line_size;
        bool discard;
    } files[] = {{3000, 500, false}, {2, 10, false}, {0, 0, false},     {50, 100, true}, {1, 3u << 20, false},
                 {7, 40, false},     {40, 20, true},  {3000, 500, true}, {5, 9, false}};
    for (size_t k = 0; k < std::size(files); ++k) {
        SCOPED_TRACE(testing::Message() << "file " << k);
        const std::string name = "f" + std::to_string(k) + ".csv";
        std::string expected;
        {
            csv_output out;
            out.open_partial(dir.wfile(name));
            for (size_t i = 0; i < files[k].lines; ++i) {
                std::string line = std::to_string(k) + ":" + std::to_string(i) + ":";
                line.resize(files[k].line_size, static_cast<char>('a' + k));
                line += "\r\n";
                out.append(line);
                expected += line;
                out.commit();
            }
            if (files[k].discard) out.discard();
            else out.complete();
        }
        if (files[k].discard) {
            EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
            EXPECT_FALSE(std::filesystem::exists(dir.file(name + csv_part_suffix)));
        } else {
            EXPECT_EQ(read_bytes(dir.file(name)), expected);
        }
    }
}

// Files completed by the writer thread while the next file is written: each
// holds its own bytes under its final name, as complete() leaves it.
TEST(CsvOutput, FinishedLaterLikeComplete) {
    temp_dir dir;
    const size_t lines[] = {3000, 0, 1, 40, 9000, 2, 700};
    std::vector<std::string> expected(std::size(lines));
    std::vector<std::unique_ptr<csv_finishing>> later;
    for (size_t k = 0; k < std::size(lines); ++k) {
        const std::string name = "f" + std::to_string(k) + ".csv";
        csv_output out;
        out.open_partial(dir.wfile(name));
        for (size_t i = 0; i < lines[k]; ++i) {
            std::string line = std::to_string(k) + ":" + std::to_string(i) + ":";
            line.resize(90 + i % 40, static_cast<char>('a' + k));
            line += "\r\n";
            out.append(line);
            expected[k] += line;
            out.commit();
        }
        later.push_back(out.finish_later());
        EXPECT_FALSE(out.is_open());
        EXPECT_EQ(later.back()->path(), dir.file(name));
        // The file before is asked for only once this one is written.
        if (k > 0) {
            EXPECT_NO_THROW(later[k - 1]->wait());
        }
    }
    EXPECT_NO_THROW(later.back()->wait());
    for (size_t k = 0; k < std::size(lines); ++k) {
        SCOPED_TRACE(testing::Message() << "file " << k);
        const std::string path = dir.file("f" + std::to_string(k) + ".csv");
        EXPECT_EQ(read_bytes(path), expected[k]);
        EXPECT_FALSE(std::filesystem::exists(path + csv_part_suffix));
    }
}

// A file the writer thread cannot complete reports why, once, when asked.
TEST(CsvOutput, FinishedLaterReportsItsFailureOnce) {
    temp_dir dir;
    const struct {
        const char* name;
        bool part;
        std::string message;
    } cases[] = {
        // A folder holds the final name: the rename fails, the part file stays.
        {"taken.csv", true,
         "Cannot rename " + dir.file("taken.csv.part") + " to " + dir.file("taken.csv") + ": Is a directory"},
        // The last bytes cannot be written.
        {"/dev/full", false, "Error writing CSV file /dev/full: No space left on device"},
    };
    std::filesystem::create_directory(dir.file("taken.csv"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = c.name[0] == '/' ? plat::utf8_decode(c.name) : dir.wfile(c.name);
        csv_output out;
        if (c.part) out.open_partial(path);
        else out.open(path);
        out.append("a;b\r\n");
        std::unique_ptr<csv_finishing> later = out.finish_later();
        try {
            later->wait();
            ADD_FAILURE() << "no failure reported";
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_NO_THROW(later->wait());
        if (c.part) {
            EXPECT_EQ(read_bytes(dir.file("taken.csv.part")), "a;b\r\n");
        }
    }
}

// A block that failed while the file was being finished is reported by
// finish_later itself, once, and nothing is left to wait for.
TEST(CsvOutput, FinishedLaterAfterAFailedBlockReportsAtOnce) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    csv_output out;
    out.open(L"/dev/full");
    int reports = 0;
    try {
        out.append(std::string(csv_output::block_size, 'z'));
        out.commit();  // handed to the writer (or written at once without one)
        out.append("last\r\n");
        std::unique_ptr<csv_finishing> later = out.finish_later();
        later->wait();
    } catch (const tk_exception& e) {
        ++reports;
        EXPECT_EQ(e.level(), 1u);
        EXPECT_EQ(e.message().rfind("Error writing CSV file /dev/full: ", 0), 0u) << e.message();
    }
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.is_open());
}

// A block that fails while the next one fills is reported once, by a later
// commit (or the close), and the file counts as failed: bytes after it are
// refused, never dropped without a word, and the close reports nothing more.
TEST(CsvOutput, BlockWrittenBesideFailsOnce) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    csv_output out;
    out.open(L"/dev/full");
    int reports = 0;
    int refusals = 0;
    auto counted = [&](auto&& step) {
        try {
            step();
        } catch (const tk_exception& e) {
            if (e.level() == 0) {
                ++refusals;
                EXPECT_EQ(e.message(), "Error writing CSV file /dev/full: the file is incomplete");
                return;
            }
            ++reports;
            EXPECT_EQ(e.level(), 1u);
            EXPECT_EQ(e.message().rfind("Error writing CSV file /dev/full: No space left on device", 0), 0u)
                << e.message();
        }
    };
    for (int b = 0; b < 4; ++b)
        counted([&] {
            out.append(std::string(csv_output::block_size, 'z'));
            out.commit();
        });
    counted([&] { out.close(); });
    EXPECT_EQ(reports, 1);
    EXPECT_GE(refusals, 1);
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.is_open());
}

// A file that takes the place of another takes its permission bits, and its
// owner and group (here: given by root to another user), also while it is
// written under its part name.
TEST(CsvOutput, ANewFileTakesTheModeOwnerAndGroupOfTheFileItReplaces) {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (fennrow_test::is_root()) {
        const passwd* pw = ::getpwnam(fennrow_test::unprivileged_user);
        const group* gr = ::getgrnam(fennrow_test::unprivileged_group);
        ASSERT_TRUE(pw && gr);
        uid = pw->pw_uid;
        gid = gr->gr_gid;
    }
    temp_dir dir;
    for (const mode_t mode : {0600, 0640, 0604, 0751})
        for (const bool later : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::oct << mode << (later ? " finished later" : " completed"));
            const std::string path = dir.file("t.csv");
            write_bytes(path, "old\r\n");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            if (fennrow_test::is_root()) {
                ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
            }
            csv_output out;
            out.open_partial(dir.wfile("t.csv"));
            struct stat st;
            ASSERT_EQ(::stat((path + csv_part_suffix).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            out.append("new\r\n");
            out.commit_line();
            if (later)
                out.finish_later()->wait();
            else
                out.complete();
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
            EXPECT_EQ(read_bytes(path), "new\r\n");
        }
}

TEST(CsvOutput, OpenTruncatesAnExistingFile) {
    temp_dir dir;
    write_bytes(dir.file("o.csv"), "old contents");
    csv_output out;
    out.open(dir.wfile("o.csv"));
    out.buffer() = "new";
    out.close();
    EXPECT_EQ(read_bytes(dir.file("o.csv")), "new");
}

TEST(CsvOutput, OpenFailures) {
    temp_dir dir;
    std::vector<std::wstring> bad = {dir.wfile("missing/o.csv"), dir.wpath(), L"", std::wstring(L"a\0b", 3)};
    if (::geteuid() != 0) {
        std::filesystem::create_directory(dir.file("ro"));
        ::chmod(dir.file("ro").c_str(), 0555);
        bad.push_back(dir.wfile("ro/o.csv"));
    }
    for (const auto& path : bad) {
        csv_output out;
        try {
            out.open(path);
            ADD_FAILURE() << "opened " << testing::PrintToString(path);
        } catch (const tk_exception& e) {
            EXPECT_EQ(e.level(), 1u);
            // The message names the file, when it has a name.
            const bool named = !path.empty() && path.find(L'\0') == std::wstring::npos;
            const std::string prefix = named ? "Error opening CSV file " + plat::utf8_encode(path) + ": "
                                             : std::string("Error opening CSV file: ");
            EXPECT_EQ(e.message().rfind(prefix, 0), 0u) << e.message();
        }
        EXPECT_FALSE(out.is_open());
    }
}

TEST(CsvOutput, DiskFullIsAnError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    csv_output out;
    out.open(L"/dev/full");
    out.buffer() = "data that cannot be written\r\n";
    out.commit();  // below a block: nothing written yet
    try {
        out.close();
        FAIL() << "close reported nothing";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level(), 1u);
        EXPECT_EQ(e.message().rfind("Error writing CSV file /dev/full: ", 0), 0u) << e.message();
    }
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.is_open());
}

}  // namespace
