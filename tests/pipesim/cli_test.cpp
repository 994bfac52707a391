// Command line: options, path splitting and the four input modes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "page_writer.h"
#include "pipesim/cli.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// The tests below expect width 64 and height 54 to be read from this name.
const char kName[] = "cap_64_54_12_0_400_20_1500_1700.raw";

// Runs argv-style words; keeps the texts alive for the call.
struct Args {
  std::vector<std::string> words;
  // Points into the strings of words, so words must not change afterwards, and a copied Args would
  // still point into the original. No null entry follows the last word; callees must go by argc().
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) argv.push_back(s.data());
  }
  int argc() const { return static_cast<int>(argv.size()); }
  char** data() { return argv.data(); }
};

// Works in a fresh folder as the working folder.
class InFolder : public ::testing::Test {
 protected:
  // The old folder is saved before the change, since relative paths in the tests then resolve
  // inside the temporary folder.
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    previous_ = buf;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  // Runs before dir is destroyed, so the process is not left standing in the temporary folder.
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }
  // getcwd gives the resolved path, which can differ from dir.path() when the temporary folder is
  // reached through a symbolic link.
  std::string cwd() const {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
  }
  TempDir dir;

 private:
  std::string previous_;
};

}  // namespace

TEST(SplitPath, FolderKeepsItsSeparator) {
  struct Row {
    const char* path;
    const char* folder;
    const char* name;
  };
  // Both kinds of slash end the folder part, and a bare name gets "./", so folder plus name is
  // always a usable path.
  const Row rows[] = {{"a/b/c.raw", "a/b/", "c.raw"}, {"c.raw", "./", "c.raw"},
                      {"a\\b.raw", "a\\", "b.raw"},   {"/x.raw", "/", "x.raw"}};
  for (const Row& r : rows) {
    char folder[64], name[64];
    split_path(r.path, folder, sizeof folder, name, sizeof name);
    EXPECT_STREQ(folder, r.folder) << r.path;
    EXPECT_STREQ(name, r.name) << r.path;
  }
}

TEST_F(InFolder, OptionsFillTheContext) {
  // One character over the 512 limit; the suffix below exceeds its own limit of 256 and is cut
  // instead of refused.
  const std::string longOut(513, 'o');
  const std::string suffix(300, 's');
  Args args({"pipesim", std::string("raws/") + kName, "cfg", "-cw", "1918", "-ch", "1079", "-cxo", "5",
             "-cyo", "3", "-s", suffix, "-sk", "2", "-frame_end", "7", "-hdr_proc_mode", "1", "-out_mode",
             "1", "-bogus", "-info", "info.txt", "-o", "out\\dir"});
  RunContext ctx{};
  ConsoleCapture out;
  ErrorCapture err;
  EXPECT_EQ(parse_command_line(args.argc(), args.data(), ctx), 0);
  EXPECT_EQ(out.text().rfind(cwd(), 0), 0u);  // the working folder comes first, without a line end
  // -bogus stands before -info and -o, whose values are checked below, so this also shows that
  // parsing goes on after an unknown option.
  EXPECT_EQ(err.text(), "pipesim: unknown option -bogus ignored (-h lists the options)\n");
  // Crop values are rounded up: 1918 to 1920, 1079 to 1080, and the offsets 5 and 3 both to 8.
  EXPECT_EQ(ctx.cropWidth, 1920);
  EXPECT_EQ(ctx.cropHeight, 1080);
  EXPECT_EQ(ctx.cropX, 8);
  EXPECT_EQ(ctx.cropY, 8);
  EXPECT_EQ(std::string(ctx.suffix), suffix.substr(0, 256));
  EXPECT_EQ(ctx.skipCount, 2);
  EXPECT_EQ(ctx.frameEnd, 7);
  EXPECT_EQ(ctx.hdrProcMode, 1u);
  EXPECT_EQ(ctx.outMode, 1u);
  EXPECT_STREQ(ctx.expInfoPath, "info.txt");
  EXPECT_STREQ(ctx.outputFolder, "out/dir");
  EXPECT_STREQ(ctx.fileName, kName);
  EXPECT_STREQ(ctx.configFolder, "cfg");
  EXPECT_EQ(ctx.width, 64);  // from the name

  // A value over 512 characters stops the options; the input is still described.
  Args tooLong({"pipesim", kName, "cfg", "-o", longOut, "-sk", "4"});
  out.clear();
  EXPECT_EQ(parse_command_line(tooLong.argc(), tooLong.data(), ctx), -1);
  EXPECT_NE(out.text().find("result name is too long, the legal size can't be more 512\n"), std::string::npos);
  // The same context held 2 from the first parse and -sk 4 comes after the overlong value, so 0
  // shows both the reset and the early stop.
  EXPECT_EQ(ctx.skipCount, 0);
  EXPECT_STREQ(ctx.outputFolder, "./result");
  EXPECT_EQ(ctx.height, 54);
}

// Rounding is done in 64 bits; a number whose rounded value does not fit an int is refused.
TEST_F(InFolder, CropNumbersNearTheIntLimit) {
  struct Row {
    const char* option;
    const char* value;
    int status;
    // A pointer to member lets one loop check four different fields.
    int RunContext::*field;
    int expected;
  } rows[] = {
      {"-cw", "2147483644", 0, &RunContext::cropWidth, 2147483644},
      {"-cw", "2147483645", -1, &RunContext::cropWidth, 0},
      {"-ch", "2147483647", -1, &RunContext::cropHeight, 0},
      {"-cxo", "99999999999", -1, &RunContext::cropX, 0},
      {"-cyo", "2147483647", -1, &RunContext::cropY, 0},
      {"-cyo", "-2147483647", 0, &RunContext::cropY, -2147483640},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.option) + " " + r.value);
    // -sk follows the tested option, so its value tells whether parsing got past that option.
    Args args({"pipesim", kName, "cfg", r.option, r.value, "-sk", "3"});
    RunContext ctx{};
    ConsoleCapture out;
    EXPECT_EQ(parse_command_line(args.argc(), args.data(), ctx), r.status);
    // 2147483644 is already a multiple of 4 and stays, while 2147483645 would round up to 2^31,
    // one more than an int holds. The negative offset moves up to -2147483640, the next multiple
    // of 8.
    EXPECT_EQ(ctx.*r.field, r.expected);
    if (r.status != 0) {
      EXPECT_NE(out.text().find(std::string(r.option) + " value out of range: " + r.value), std::string::npos);
      EXPECT_EQ(ctx.skipCount, 0);  // the options stop there
    }
  }
}

TEST_F(InFolder, DefaultsAndAnOptionWithoutItsValue) {
  // -h does not end the parse, and a last option without its value is dropped without an error.
  Args args({"pipesim", kName, "cfg", "-h", "-sk"});
  RunContext ctx{};
  ConsoleCapture out;
  EXPECT_EQ(parse_command_line(args.argc(), args.data(), ctx), 0);
  // -h prints its four lines on the standard output (right after the working
  // folder and its slash, which have no line end of their own).
  EXPECT_EQ(out.text(), cwd() + "/-h  :help usage\n-r  :image resolution, ex: 1920x1080.\n"
                                "-s  :suffix for output file.\n-o  :output result path.\n"
                                ".//exp_info/cap_64_54_12_0_400_20_1500_1700.exp_info.txt not exist, "
                                "use default parameters.\n");
  EXPECT_EQ(ctx.skipCount, 0);
  EXPECT_EQ(ctx.frameEnd, -1);
  EXPECT_STREQ(ctx.outputFolder, "./result");
  EXPECT_STREQ(ctx.suffix, "");
}

TEST_F(InFolder, ListFileRunsLinesUntilAnEmptyOne) {
  // The list is named without a folder but lies in raw_data/. Its lines end in CR LF, so the third
  // one holds only a CR and must still count as empty.
  dir.write_text("raw_data/list.txt", "a_64_54_12_0_100_10_1024_1024.raw\r\nb_64_54_12_0_100_10_1024_1024.raw\r\n\r\n"
                                      "c_64_54_12_0_100_10_1024_1024.raw\n");
  Args args({"pipesim", "list.txt", "nocfg"});
  ConsoleCapture out;
  // Both inputs are abandoned (no page): the program ends with -1.
  EXPECT_EQ(pipesim_main(args.argc(), args.data()), -1);
  size_t count = 0;
  // Counts the message once per abandoned input; ++at moves the search past the last hit. Two hits
  // show that the first failure did not stop the second line.
  for (size_t at = 0; (at = out.text().find("xml file is not exist\n", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out.text().find("c_64"), std::string::npos);

  Args missing({"pipesim", "nothing.txt", "cfg"});
  out.clear();
  EXPECT_EQ(pipesim_main(missing.argc(), missing.data()), -1);
  EXPECT_EQ(out.text(), "params error, input txt file not exist\n");
}

TEST_F(InFolder, FolderRunsTheFirstPatternThatMatches) {
  // The YUV file would also be a candidate, but once the raw pattern has matched, it must not run.
  dir.write_bytes("in/b_64_54_12_0_100_10_1024_1024.YUV", {0});
  dir.write_bytes("in/a_64_54_12_0_100_10_1024_1024.raw", {0});
  dir.write_bytes("in/c_64_54_12_0_100_10_1024_1024.raw", {0});
  Args args({"pipesim", "in", "nocfg"});
  ConsoleCapture out;
  pipesim_main(args.argc(), args.data());
  const std::string& t = out.text();
  EXPECT_EQ(t.rfind("a_64_54_12_0_100_10_1024_1024.raw\n", 0), 0u);
  EXPECT_NE(t.find("c_64_54_12_0_100_10_1024_1024.raw\n"), std::string::npos);
  EXPECT_EQ(t.find("b_64"), std::string::npos);
  // The last name is printed once more at the end.
  EXPECT_EQ(t.substr(t.size() - 35), "\nc_64_54_12_0_100_10_1024_1024.raw\n");
}

TEST_F(InFolder, PackedArgumentIsDecodedAndChecked) {
  ConsoleCapture out;
  // "&&" separates the words inside one argument. Here there are only three, too few to run.
  Args fewer({"pipesim", "tavimnel.isp.simulator&&a.raw&&cfg"});
  pipesim_main(fewer.argc(), fewer.data());
  EXPECT_EQ(out.text(), "Input Parameter Error!\n");

  out.clear();
  // Enough words this time, but the one for the RAW is empty, which adds a message of its own and
  // the error on the other stream.
  Args noRaw({"pipesim", "tavimnel.isp.simulator&&&&cfg&&-o&&x"});
  ErrorCapture err;
  EXPECT_EQ(pipesim_main(noRaw.argc(), noRaw.data()), kExitInputFailed);  // nothing ran
  EXPECT_EQ(out.text(), "Select Raw File To Simulate!\nInput Parameter Error!\n");
  EXPECT_EQ(err.text(), "pipesim: no input to simulate in tavimnel.isp.simulator&&&&cfg&&-o&&x\n");

  // %20 and %5C decoded; an empty -o value sends the results next to the RAW.
  dir.write_text("my cfg/config.html", html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"}})));
  // Two bytes for each of the 64 x 54 samples, matching the size in the name.
  std::vector<uint8_t> frame(64 * 54 * 2, 0);
  dir.write_bytes(std::string("my raws/") + kName, frame);
  out.clear();
  // The decoded %5C is a backslash, yet the output below shows a forward slash, so separators are
  // unified after decoding.
  Args packed({"pipesim", std::string("tavimnel.isp.simulator&&my%20raws%5C") + kName + "&&my%20cfg&&-o&&"});
  EXPECT_EQ(pipesim_main(packed.argc(), packed.data()), kExitDone);
  EXPECT_NE(out.text().find("raw file: my raws/" + std::string(kName) + "\n"), std::string::npos);
  EXPECT_NE(out.text().find("mkdir my raws\n"), std::string::npos);
}
