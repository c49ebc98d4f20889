// Failures the MySQL writing side goes on after reach the program's error
// handler.
#include <sys/stat.h>

#include "conv_test_util.h"
#include "file_size_limit.h"
#include "sql_db_write.h"

namespace {

FENNROW_SERVER_TESTS(WriteReports);

TEST(WriteReports, ViewFailureReachesTheErrorHandler) {
    fennrow_test::test_database db{"wreports"};
    conv_test::connected c;
    std::unique_ptr<udb_database> opened = c.conv.engine.open_db(tk_from_utf8(db.name()), 0, std::wstring());
    auto& d = dynamic_cast<sql_write_database&>(*opened);
    d.create_views({{L"v_fail", L"select * from nowhere"}, {L"v_ok", L"select 1 as one"}});
    const std::vector<conv_test::handled_call> calls = conv_test::handled_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, "View 'v_fail'");
    EXPECT_EQ(calls[0].level, 0u);
    EXPECT_FALSE(calls[0].no_abort);
    EXPECT_NE(calls[0].text.find("nowhere"), std::string::npos) << calls[0].text;
    EXPECT_EQ(db.conn().scalar("SELECT COUNT(*) FROM information_schema.views WHERE table_schema = DATABASE()"),
              "1");
}

// The wizard goes on after a level-1 report: a file that cannot be written
// whole, here as the table's last record is written (a cell large enough to
// be written in blocks), still never takes its name. In mode 1 the earlier
// file stays as it was; the part file keeps the whole records that fit, and
// the report names it and the first record it does not hold. A run stopped
// later lists the table as not converted.
TEST(WriteReports, AFileCutAtItsLastRecordNeverTakesItsName) {
    fennrow_test::test_database db{"wcut"};
    db.conn().exec(
        "CREATE TABLE cut (id INT PRIMARY KEY, v LONGTEXT);"
        "INSERT INTO cut SELECT seq, CONCAT('\"', seq, '\",', CHAR(13, 10), REPEAT('y', 1000)) FROM seq_1_to_5;"
        "INSERT INTO cut VALUES (6, REPEAT('z', 3 * 1024 * 1024))");
    const std::string bom = "\xEF\xBB\xBF";
    std::string kept = bom + "id,v\r\n";
    for (int i = 1; i <= 2; ++i)
        kept += std::to_string(i) + ",\"\"\"" + std::to_string(i) + "\"\",\r\n" + std::string(1000, 'y') + "\"\r\n";

    conv_test::connected c;
    conv_test::temp_dir out;
    conv_test::aim(c.conv, db.name(), out);
    c.conv.console_run = false;
    c.conv.mode = 1;
    c.conv.selected_tables = {L"cut", L"nowhere"};
    const std::string earlier = bom + "id,v\r\n1,earlier\r\n";
    conv_test::write_file(out.file("cut.csv"), earlier);
    ASSERT_EQ(::chmod(out.file("cut.csv").c_str(), 0600), 0);
    // The report about the next table is answered with Abort.
    conv_test::set_handle_hook([] {
        if (conv_test::handled_calls().back().text.find("nowhere") != std::string::npos) throw tk_final_exception();
    });
    {
        // Room for two records and part of the third.
        fennrow_test::file_size_limit small_files(kept.size() + 500);
        ASSERT_TRUE(small_files.active());
        c.conv();
    }
    conv_test::set_handle_hook({});

    const std::string part = out.file("cut.csv.part");
    const std::vector<conv_test::handled_call> calls = conv_test::handled_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].level, 1u);
    EXPECT_EQ(calls[0].context, "cut, record #3");
    EXPECT_EQ(calls[0].text, "Error writing CSV file " + part + ": File too large");
    EXPECT_EQ(calls[1].text, "Table nowhere not exists");
    EXPECT_TRUE(c.conv.run_stopped.load());
    EXPECT_EQ(c.conv.not_converted,
              (std::vector<udb_converter::name_query>{{L"cut", L""}, {L"nowhere", L""}}));
    EXPECT_EQ(conv_test::read_file(out.file("cut.csv")), earlier);
    struct stat st;
    ASSERT_EQ(::stat(out.file("cut.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(conv_test::read_file(part), kept);
}

}  // namespace
