// The OTP parameter file reader over a table of generated files: digit counts, header texts,
// duplicate and missing blocks, empty and bad keys, row forms, sizes at the limit.
#include "calibgen.h"
#include "otpfile.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using calibgen::OtpFileSpec;

// Copies the 289 entries of a 17 x 17 table into a vector, so that a check compares values instead
// of addresses and a failure prints the entries. The pointer must lead to at least 289 values.
std::vector<uint16_t> table_of(const uint16_t *t) { return std::vector<uint16_t>(t, t + 289); }

// The checks count on this all-zero start: a field or table entry that the file doesn't set is
// expected to read 0 afterwards.
OtpParam zeroed()
{
    OtpParam p;
    std::memset(&p, 0, sizeof p);
    return p;
}

// One table row. `change` edits a fresh standard file description, `before` seeds the record ahead
// of the read, and `check` looks at the record afterwards. `result` and `before` come last with
// defaults, so a plain successful case can leave them out.
struct ReadCase
{
    const char *name;
    std::function<void(OtpFileSpec &)> change;
    std::function<void(const OtpParam &, const OtpFileSpec &)> check;
    OtpFileResult result = OtpFileResult::Read;
    std::function<void(OtpParam &)> before = nullptr;
};

// Writes the description to otp.ini, under the same name for each case, and reads it into a zeroed
// record. The record is the return value, so the reader's result goes out through `result`.
OtpParam read_case(const QTemporaryDir &dir, const OtpFileSpec &spec, OtpFileResult &result,
                   const std::function<void(OtpParam &)> &before)
{
    const QString path = dir.filePath(QStringLiteral("otp.ini"));
    EXPECT_TRUE(calibgen::write_text(path.toStdString(), calibgen::otp_file_text(spec)));
    OtpParam record = zeroed();
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (before)
        before(record);
    result = read_otp_param_plain(path, record);
    return record;
}

// Seeds 7 to 10 stand for the r, b, gr and gb tables, so swapped tables fail as well as damaged
// ones. The unused `spec` gives the function the signature of `ReadCase::check`, and one case
// passes it there directly.
void expect_standard_tables(const OtpParam &p, const OtpFileSpec &spec)
{
    EXPECT_EQ(table_of(p.lscR), calibgen::otp_table(7));
    EXPECT_EQ(table_of(p.lscB), calibgen::otp_table(8));
    EXPECT_EQ(table_of(p.lscGr), calibgen::otp_table(9));
    EXPECT_EQ(table_of(p.lscGb), calibgen::otp_table(10));
    (void)spec;
}

TEST(OtpFile, ReaderTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<ReadCase> cases = {
        {"both groups, four blocks, mixed digit counts", [](OtpFileSpec &) {},
         [](const OtpParam &p, const OtpFileSpec &s) {
             EXPECT_EQ(p.awbRValue, 512);
             EXPECT_EQ(p.awbBValue, 480);
             EXPECT_EQ(p.awbGrValue, 1024);
             EXPECT_EQ(p.goldenRValue, 500);
             EXPECT_EQ(p.goldenBValue, 470);
             EXPECT_EQ(p.goldenGrValue, 1020);
             EXPECT_EQ(p.lscFlag, 1);
             EXPECT_EQ(p.lscWidth, 4000);
             EXPECT_EQ(p.lscHeight, 3000);
             EXPECT_EQ(p.lscTableSize, 17);
             EXPECT_EQ(p.loaded, 1);
             expect_standard_tables(p, s);
         }},
        {"headers with more text around the names",
         [](OtpFileSpec &s) {
             // The reader has to find the name anywhere in the line. The text "lsc_r_table"
             // doesn't occur inside "lsc_gr_table", so looking for a contained name can't mix up
             // the two blocks.
             s.blocks[0].header = "table lsc_r_table follows:";
             s.blocks[2].header = "## lsc_gr_table (green of red rows)";
         },
         expect_standard_tables},
        {"a second b block wins",
         [](OtpFileSpec &s) { s.blocks.push_back(calibgen::otp_block("lsc_b_table", calibgen::otp_table(99))); },
         [](const OtpParam &p, const OtpFileSpec &) {
             // The extra block is appended behind the standard four, so the later table replaces
             // the earlier one while r stays as it was.
             EXPECT_EQ(table_of(p.lscB), calibgen::otp_table(99));
             EXPECT_EQ(table_of(p.lscR), calibgen::otp_table(7));
         }},
        {"a missing gb block keeps zeros", [](OtpFileSpec &s) { s.blocks.pop_back(); },
         [](const OtpParam &p, const OtpFileSpec &) {
             // pop_back drops gb, the last block. Its zeros are those of the start record, and the
             // missing block doesn't fail the read: `loaded` is still 1.
             EXPECT_EQ(table_of(p.lscGb), std::vector<uint16_t>(289, 0));
             EXPECT_EQ(table_of(p.lscGr), calibgen::otp_table(9));
             EXPECT_EQ(p.loaded, 1);
         }},
        {"an empty key keeps the field",
         [](OtpFileSpec &s) {
             // Entry 0 of the lens shading keys is the flag and entry 1 of the white balance keys
             // is the b value, as the checks below show.
             s.lscKeys[0].second = "";
             s.awbKeys[1].second = "";
         },
         [](const OtpParam &p, const OtpFileSpec &) {
             EXPECT_EQ(p.lscFlag, 5);
             EXPECT_EQ(p.awbBValue, 77);
             EXPECT_EQ(p.awbRValue, 512);
         },
         OtpFileResult::Read,
         [](OtpParam &p) {
             // The seeds differ from 0 and from the standard file's 1 and 480, so neither a stored
             // zero nor a value from the file could pass for a kept field.
             p.lscFlag = 5;
             p.awbBValue = 77;
         }},
        {"missing keys keep their fields",
         [](OtpFileSpec &s) {
             s.awbKeys.clear();
             // Only the flag key remains. The width therefore keeps the record's 0, while
             // `awbRValue` keeps its seeded 9.
             s.lscKeys.resize(1);
         },
         [](const OtpParam &p, const OtpFileSpec &) {
             EXPECT_EQ(p.awbRValue, 9);
             EXPECT_EQ(p.lscWidth, 0);
             EXPECT_EQ(p.lscFlag, 1);
         },
         OtpFileResult::Read, [](OtpParam &p) { p.awbRValue = 9; }},
        {"values that are no numbers read 0, wide ones keep their low 16 bits",
         [](OtpFileSpec &s) {
             s.awbKeys[0].second = "abc";
             s.awbKeys[2].second = "70000";
             s.lscKeys[0].second = "-2";
             s.lscKeys[1].second = "-1";
         },
         [](const OtpParam &p, const OtpFileSpec &) {
             EXPECT_EQ(p.awbRValue, 0);
             // 70000 - 65536 = 4464.
             EXPECT_EQ(p.awbGrValue, 70000 & 0xFFFF);
             // The flag is signed and keeps -2, whereas the unsigned 16-bit width turns -1 into
             // 65535.
             EXPECT_EQ(p.lscFlag, -2);
             EXPECT_EQ(p.lscWidth, 65535);
         }},
        {"tabs and runs of blanks, short and long rows, odd tokens",
         [](OtpFileSpec &s) {
             s.separator = " \t  ";
             // A reference, so the edits below change the description itself and not a copy.
             auto &rows = s.blocks[0].rows;
             rows[0].resize(5);                       // short: the rest is 0
             rows[1].push_back("4444");               // an 18th number is ignored
             rows[2][0] = "70000";                    // low 16 bits
             rows[2][1] = "-1";                       // two's complement
             rows[2][2] = "12x";                      // no number: 0
             rows[2][3] = "+25";                      // a sign is fine
             // If the empty text before the first separator counted as a number, the whole row
             // would move one column to the right.
             rows[3].insert(rows[3].begin(), "");    // a leading separator
         },
         [](const OtpParam &p, const OtpFileSpec &) {
             const std::vector<uint16_t> t = calibgen::otp_table(7);
             const std::vector<uint16_t> r = table_of(p.lscR);
             for (int c = 0; c < 17; ++c)
                 EXPECT_EQ(r[size_t(c)], c < 5 ? t[size_t(c)] : 0) << c;
             // Row 1 covers entries 17 to 33. Its 18th number must neither replace one of them nor
             // shift the rows that follow.
             EXPECT_EQ(std::vector<uint16_t>(r.begin() + 17, r.begin() + 34),
                       std::vector<uint16_t>(t.begin() + 17, t.begin() + 34));
             // Entry 34 = 2 x 17 is the first of row 2, so entries 34 to 37 match the four tokens
             // edited above.
             EXPECT_EQ(r[34], 70000 & 0xFFFF);
             EXPECT_EQ(r[35], 65535);
             EXPECT_EQ(r[36], 0);
             EXPECT_EQ(r[37], 25);
             // Row 3 starts at 3 x 17 = 51.
             EXPECT_EQ(std::vector<uint16_t>(r.begin() + 51, r.begin() + 68),
                       std::vector<uint16_t>(t.begin() + 51, t.begin() + 68));
         }},
        {"a block cut short at the end of the file",
         [](OtpFileSpec &s) { s.blocks[3].rows.resize(10); },
         [](const OtpParam &p, const OtpFileSpec &) {
             const std::vector<uint16_t> t = calibgen::otp_table(10);
             const std::vector<uint16_t> gb = table_of(p.lscGb);
             // Ten rows of 17 give 170 entries from the file; the other 289 - 170 = 119 stay 0.
             EXPECT_EQ(std::vector<uint16_t>(gb.begin(), gb.begin() + 170),
                       std::vector<uint16_t>(t.begin(), t.begin() + 170));
             EXPECT_EQ(std::vector<uint16_t>(gb.begin() + 170, gb.end()), std::vector<uint16_t>(119, 0));
         }},
        {"blocks before the groups", [](OtpFileSpec &s) { s.blocksFirst = true; },
         [](const OtpParam &p, const OtpFileSpec &s) {
             // The keys must be found even though they stand behind the lines of the blocks, which
             // are no ini syntax.
             EXPECT_EQ(p.lscWidth, 4000);
             EXPECT_EQ(p.goldenGrValue, 1020);
             expect_standard_tables(p, s);
         }},
        {"padded to 65534 bytes is read", [](OtpFileSpec &s) { s.padTo = 65534; },
         [](const OtpParam &p, const OtpFileSpec &s) {
             // 65534 bytes is the largest accepted size; the next case is one byte longer.
             EXPECT_EQ(p.loaded, 1);
             expect_standard_tables(p, s);
         }},
        {"padded to 65535 bytes is refused after its keys", [](OtpFileSpec &s) { s.padTo = 65535; },
         [](const OtpParam &p, const OtpFileSpec &) {
             // A refused size isn't a read without effect: the keys are already stored when it is
             // reported. Callers have to go by `loaded` or the result, not by a filled width.
             EXPECT_EQ(p.loaded, 0);
             EXPECT_EQ(p.lscWidth, 4000) << "the ini values stay";
             EXPECT_EQ(table_of(p.lscR), std::vector<uint16_t>(289, 0));
         },
         OtpFileResult::SizeRefused},
    };
    for (const ReadCase &c : cases) {
        // Adds the case name to each failure below, including those raised inside the helpers,
        // whose own lines are shared by many cases.
        SCOPED_TRACE(c.name);
        OtpFileSpec spec = calibgen::standard_otp_file(4000, 3000);
        c.change(spec);
        // No case expects OpenFailed, so a result that was never passed back would show.
        OtpFileResult result = OtpFileResult::OpenFailed;
        const OtpParam record = read_case(dir, spec, result, c.before);
        EXPECT_EQ(int(result), int(c.result));
        c.check(record, spec);
    }
}

TEST(OtpFile, WindowsLineEnds)
{
    QTemporaryDir dir;
    std::string text = calibgen::otp_file_text(calibgen::standard_otp_file(1920, 1080));
    std::string crlf;
    // Each line feed becomes a carriage return and line feed, so headers, rows and keys all end in
    // an extra character that the reader must drop.
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const QString path = dir.filePath("crlf.ini");
    ASSERT_TRUE(calibgen::write_text(path.toStdString(), crlf));
    OtpParam p = zeroed();
    ASSERT_EQ(int(read_otp_param_plain(path, p)), int(OtpFileResult::Read));
    EXPECT_EQ(p.lscWidth, 1920);
    // gb is the last block, so the reader has got through all lines before it.
    EXPECT_EQ(table_of(p.lscGb), calibgen::otp_table(10));
}

// One record goes through all three reads, so a change made by any of them would still show at the
// end. A missing file gives the same result as an empty one, SizeRefused; only the folder gives
// OpenFailed.
TEST(OtpFile, MissingAndEmptyFilesAreRefusedWithoutChanges)
{
    QTemporaryDir dir;
    OtpParam p = zeroed();
    p.awbRValue = 3;
    EXPECT_EQ(int(read_otp_param_plain(dir.filePath("none.ini"), p)), int(OtpFileResult::SizeRefused));
    EXPECT_EQ(p.awbRValue, 3);
    EXPECT_EQ(p.loaded, 0);
    ASSERT_TRUE(calibgen::write_text(dir.filePath("empty.ini").toStdString(), ""));
    EXPECT_EQ(int(read_otp_param_plain(dir.filePath("empty.ini"), p)), int(OtpFileResult::SizeRefused));
    EXPECT_EQ(int(read_otp_param_plain(dir.path(), p)), int(OtpFileResult::OpenFailed)) << "a folder";
    EXPECT_EQ(p.loaded, 0);
}

TEST(OtpFile, IniReaderFlagsTheBlockLinesYetReturnsTheKeys)
{
    // Pinned: the reader relies on QSettings returning the keys around lines it cannot parse.
    QTemporaryDir dir;
    const QString path = dir.filePath("otp.ini");
    ASSERT_TRUE(calibgen::write_text(path.toStdString(),
                                     calibgen::otp_file_text(calibgen::standard_otp_file(4000, 3000))));
    const QSettings ini(path, QSettings::IniFormat);
    EXPECT_EQ(ini.value("VXLSCOTPParam/height").toString(), "3000");
    EXPECT_EQ(ini.value("VXAWBOTPParam/r_value").toString(), "512");
    // The status is an error although both values above were returned, so a reader that took
    // FormatError as a failure would refuse each normal file.
    EXPECT_EQ(ini.status(), QSettings::FormatError);
}

} // namespace
