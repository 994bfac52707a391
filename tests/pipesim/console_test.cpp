// What the shipped pipesim tells a console user: its exit status (0 when every
// input ran, 1 for a module's fatal error, 255 for an input's, 2 when a result
// cannot be written), -h, unknown options, output files that cannot be written
// (a full disk, a folder that cannot be made), inputs that do not divide into
// frame sets, and the bad inputs users give (cut, broken, wrong or empty pages,
// values out of range) with the file each is refused for. The lines pipesim has
// always printed stay on the standard output; the new ones go to the standard
// error.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "iq_test_paths.h"
#include "page_writer.h"
#include "temp_dir.h"

using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// The name itself describes the capture: width 64, height 54, 12 bits, Bayer order 0, ISO 400,
// exposure 20 and the R and B gains 1500 and 1700. 64 and 54 are the lowest sizes accepted, so the
// frames are as small as possible.
const std::string kRaw = "cap_64_54_12_0_400_20_1500_1700.raw";
// Two bytes per sample make 6912 bytes a frame, the number that the expected messages spell out.
constexpr size_t kFrameBytes = 64 * 54 * 2;

struct Result {
  int exitCode;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a missing output looks the same as an
// empty one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program through the shell from inside the test's folder, so names in args and in the
// messages are relative to it. args is not quoted and is split at spaces by the shell. Both
// outputs are kept in that same folder, which is why snapshot has to skip them.
Result run(const TempDir& dir, const std::string& args) {
  // The folder is changed before the program starts, so a relative path in PIPESIM_BIN would be
  // looked up from the temporary folder.
  const std::string command = "cd '" + dir.path().string() + "' && '" + PIPESIM_BIN + "' " + args + " > '" +
                              dir.file("stdout.txt") + "' 2> '" + dir.file("stderr.txt") + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code itself. If the shell did not exit
  // normally, -100 is reported, which no real exit status (0 to 255) can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -100, slurp(dir.file("stdout.txt")), slurp(dir.file("stderr.txt"))};
}

// `frames` frames of 64 x 54 12-bit samples and `extra` bytes more; with
// `prefix` each frame begins with its exposure time and gain as two floats.
void write_raw(const TempDir& dir, const std::string& name, int frames, size_t extra = 0, bool prefix = false) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < frames; ++f) {
    const size_t start = bytes.size();
    for (size_t p = 0; p < kFrameBytes / 2; ++p) {
      // The samples stay below 4096 to fit 12 bits, and each frame is shifted by 100 so that two
      // frames differ. They are stored low byte first.
      const int v = static_cast<int>((p * 13 + f * 100) % 4096);
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (prefix) {
      // The exposure alternates between 0.01 and 0.04 from frame to frame at a constant gain of 8.
      // The two floats replace the first eight bytes of the frame and do not come in front of it,
      // so a frame remains 6912 bytes.
      const float values[2] = {f % 2 ? 0.04f : 0.01f, 8.0f};
      std::memcpy(&bytes[start], values, sizeof values);
    }
  }
  // With frames = 0 the file consists of the extra zero bytes alone, which is how the cases
  // without a whole frame are made.
  bytes.resize(bytes.size() + extra, 0);
  dir.write_bytes(name, bytes);
}

// The page holds the flow and whatever extra adds, and nothing else is put in cfg/, so these runs
// work without the shipped pages.
void flow_page(const TempDir& dir, const std::vector<PageRow>& flow, const std::string& extra = "") {
  dir.write_text("cfg/config.html", html_page(pipeline_section(flow) + extra));
}

// BLC runs first and its results go to a file ending in _blc.raw. AWBG comes after it, so when
// writing that file fails, the absence of "in flow AWBG" shows that the run stopped.
const std::vector<PageRow> kBlcDumped = {{"BLC", "enable", "V1", "close", "open"},
                                         {"AWBG", "enable", "V1", "close", "close"}};

const std::string kHelp =
    "-h  :help usage\n-r  :image resolution, ex: 1920x1080.\n-s  :suffix for output file.\n-o  :output result path.\n";

// One run of the program: prepare fills an empty folder, args is the command line, and the rest is
// what must come out. Standard error has to match as a whole, so an additional line fails the
// case, while standard output only has to contain the given pieces.
struct Case {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::string args;
  int exitCode;
  std::string err;                 // the whole standard error
  std::vector<std::string> out;    // pieces of the standard output
  std::function<void(const TempDir&, const Result&)> check;  // more, when given
};

// Without this GoogleTest would print the parameter as raw bytes. It is found through the
// namespace of Case and must stay in it.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  // Two frames and a flow that writes a file. Cases that go further capture this lambda by copy,
  // because they run after cases() has returned.
  const auto good = [](const TempDir& dir) {
    write_raw(dir, kRaw, 2);
    flow_page(dir, kBlcDumped);
  };
  return {
      {"GoodRun", good, kRaw + " cfg", 0, "", {"total_isp_cnt=2 ", "in flow AWBG\n"},
       [](const TempDir& dir, const Result&) {
         // Both frames land in one file, so its size also tells how many frame sets were run.
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), 2 * kFrameBytes);
       }},
      {"HelpAfterTheInput", good, kRaw + " cfg -h", 0, "", {kHelp, "total_isp_cnt=2 "}, nullptr},
      {"HelpAlone", [](const TempDir&) {}, "-h", 0, "", {kHelp}, nullptr},
      {"NoArgument", [](const TempDir&) {}, "", 255,
       "usage: pipesim <input.raw|list.txt|folder> <config folder> [options]; -h lists the options\n",
       {"Input Parameter Error!\n"}, nullptr},
      {"UnknownOptionIsSkipped", good, kRaw + " cfg -bogus -sk 1", 0,
       "pipesim: unknown option -bogus ignored (-h lists the options)\n", {"total_isp_cnt=2 ", "FrameCnt = 0 "},
       [](const TempDir& dir, const Result&) {
         // -sk 1 after it still counts: only the second frame set is read.
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), kFrameBytes);
       }},
      {"NoPageAbandonsTheInput", good, kRaw + " nowhere", 255,
       "pipesim: nowhere/config.html: no such page in the configuration folder \"nowhere\": nothing is simulated\n",
       {"xml file is not exist\n"}, nullptr},
      {"InputDescriptionMissing",
       [](const TempDir& dir) {
         // The name gives only the width and the height. No text describes the rest, so the input
         // has to be refused.
         write_raw(dir, "short_64_54.raw", 1);
         flow_page(dir, kBlcDumped);
       },
       "short_64_54.raw cfg", 255,
       "pipesim: short_64_54.raw: its name gives 2 of the 8 fields that describe the input (width, height, bits, "
       "Bayer order, ISO, exposure, R and B gains) and no exp info text describes it: nothing is simulated\n",
       {"image info is not enough\n"}, nullptr},
      {"ModuleFatalError",
       [](const TempDir& dir) {
         // The last argument writes the exposure and gain into each frame for the HDR_MERGE flow.
         // This case ends with status 1, a module's fatal error, and not with the 255 of an input.
         write_raw(dir, kRaw, 2, 0, true);
         flow_page(dir, {{"HDR_MERGE", "enable", "V1", "close", "close"}, {"BLC", "enable", "V1", "close", "close"}},
                   html_section("MERGE", html_register("sw_hdrmge_mode", "1")));
       },
       kRaw + " cfg", 1, "", {"hdrraw fmt is not enable now\n"}, nullptr},
      {"FullDiskStopsTheRunAndRemovesThePartialFile",
       [good](const TempDir& dir) {
         good(dir);
         fs::create_directories(dir.file("result"));
         // On Linux each write to /dev/full fails for lack of space. The link stands under the
         // name that the program will open, so the failure comes while the result is being
         // written.
         fs::create_symlink("/dev/full", dir.file("result/" + kRaw + "_blc.raw"));
       },
       kRaw + " cfg", 2, "pipesim: cannot write ./result/" + kRaw + "_blc.raw: No space left on device\n",
       {"in flow BLC\n"},
       [](const TempDir& dir, const Result& r) {
         // symlink_status looks at the link itself and not at the device behind it, so the check
         // is that the partial result was removed.
         EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("result/" + kRaw + "_blc.raw"))));
         EXPECT_EQ(r.out.find("in flow AWBG"), std::string::npos) << "the run stops";
       }},
      {"OutputFolderThatCannotBeMade",
       [good](const TempDir& dir) {
         good(dir);
         // A plain file stands where a parent folder is needed, so creating blocker/out fails with
         // "Not a directory".
         dir.write_text("blocker", "a file where the folder would go");
       },
       kRaw + " cfg -o blocker/out", 2, "pipesim: cannot write blocker/out/" + kRaw + "_blc.raw: Not a directory\n",
       {"mkdir return -1 blocker/out\n"},
       [](const TempDir& dir, const Result& r) {
         EXPECT_EQ(r.out.find("in flow AWBG"), std::string::npos) << "the run stops";
         EXPECT_EQ(slurp(dir.file("blocker")), "a file where the folder would go");
       }},
      // The folder's own reason, not the "No such file or directory" of the file's open.
      {"OutputFolderBehindABrokenLink",
       [good](const TempDir& dir) {
         good(dir);
         // The link points at a place that does not exist. mkdir still finds the name taken and
         // answers "File exists", while opening a file through the link would give a different
         // reason.
         fs::create_symlink(dir.file("nowhere/out"), dir.file("link"));
       },
       kRaw + " cfg -o link", 2, "pipesim: cannot write link/" + kRaw + "_blc.raw: File exists\n",
       {"mkdir return -1 link\n"},
       [](const TempDir& dir, const Result& r) {
         EXPECT_EQ(r.out.find("in flow AWBG"), std::string::npos) << "the run stops";
         // The target of the link must not have been created on the way.
         EXPECT_FALSE(fs::exists(dir.file("nowhere")));
       }},
      {"OutputFolderInAFolderThatCannotBeWritten",
       [good](const TempDir& dir) {
         good(dir);
         fs::create_directories(dir.file("locked"));
         // Without write permission nothing can be created in the folder, although it can still be
         // listed and entered.
         fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
       },
       kRaw + " cfg -o locked/out", 2, "pipesim: cannot write locked/out/" + kRaw + "_blc.raw: Permission denied\n",
       {"mkdir return -1 locked/out\n"},
       [](const TempDir& dir, const Result&) {
         // Gives the owner full rights again after the run, since entries cannot be created or
         // deleted in a folder that is not writable.
         fs::permissions(dir.file("locked"), fs::perms::owner_all);
       }},
      {"LeftoverBytesAreReported",
       [](const TempDir& dir) {
         // The file is 2 x 6912 + 100 = 13924 bytes long, the length printed on standard output.
         // The rest is reported but the status stays 0.
         write_raw(dir, kRaw, 2, 100);
         flow_page(dir, kBlcDumped);
       },
       kRaw + " cfg", 0, "pipesim: " + kRaw + ": 100 bytes left over after 2 frame set(s) of 6912 bytes\n",
       {"total_isp_cnt=2 len 13924 "}, nullptr},
      // An input that holds no whole frame set is an input error; the other inputs still run.
      {"InputWithoutAWholeFrameIsAnInputError",
       [](const TempDir& dir) {
         // 100 bytes are less than one frame set, so the count is 0 and the input is refused.
         write_raw(dir, kRaw, 0, 100);
         flow_page(dir, kBlcDumped);
       },
       kRaw + " cfg", 255,
       "pipesim: " + kRaw + ": its 100 bytes hold no whole frame set of 6912 bytes: nothing is simulated\n",
       {"total_isp_cnt=0 len 100 ", "input file is null\n"},
       [](const TempDir& dir, const Result&) { EXPECT_FALSE(fs::exists(dir.file("result/" + kRaw + "_blc.raw"))); }},
      {"SkippingPastTheEndIsAnInputError", good, kRaw + " cfg -sk 2", 255,
       "pipesim: " + kRaw + ": the file ends before its first frame set to run (2 skipped): nothing is simulated\n",
       {"total_isp_cnt=2 ", "reach the end of file"}, nullptr},
      {"AFolderRunsTheOtherInputsPastOneWithoutAFrame",
       [](const TempDir& dir) {
         // One input holds no whole frame and the other is good. The run must end with 255 for the
         // first and still write the complete result of the second.
         write_raw(dir, "in/a_64_54_12_0_400_20_1500_1700.raw", 0, 100);
         write_raw(dir, "in/" + kRaw, 2);
         flow_page(dir, kBlcDumped);
       },
       "in cfg", 255,
       "pipesim: in/a_64_54_12_0_400_20_1500_1700.raw: its 100 bytes hold no whole frame set of 6912 bytes: "
       "nothing is simulated\n",
       {"total_isp_cnt=0 len 100 ", "total_isp_cnt=2 "},
       [](const TempDir& dir, const Result&) {
         EXPECT_EQ(fs::file_size(dir.file("result/" + kRaw + "_blc.raw")), 2 * kFrameBytes);
       }},
      // A flow without a module cannot run the input: refused before the input is read.
      {"FlowlessPage",
       [](const TempDir& dir) {
         write_raw(dir, kRaw, 1);
         fs::create_directories(dir.file("cfg"));
         // The fall-back page stands in for config.html. It can be read, but no module of its flow
         // runs, and the check below makes sure that the program did not get as far as counting
         // frame sets.
         fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/config_full.html", dir.file("cfg/config.html"));
       },
       kRaw + " cfg", 255,
       "pipesim: the PipeLine table of cfg/config.html puts no module in the flow: nothing is simulated\n", {},
       [](const TempDir&, const Result& r) { EXPECT_EQ(r.out.find("total_isp_cnt"), std::string::npos) << r.out; }},
      {"EmptyFolder", [](const TempDir& dir) { fs::create_directories(dir.file("empty")); }, "empty cfg", 255,
       "pipesim: no input to simulate in empty\n", {}, nullptr},
  };
}

// The fixture has no state of its own; each case gets a fresh folder inside the test.
class ConsoleMends : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleMends, ExitStatusAndLines) {
  const Case& c = GetParam();
  // Root may write in a folder whatever its permission bits say, so the program would succeed
  // there and the case would prove nothing.
  if (geteuid() == 0 && std::string(c.name) == "OutputFolderInAFolderThatCannotBeWritten") {
    GTEST_SKIP() << "a folder's permissions do not bind root";
  }
  TempDir dir;
  c.prepare(dir);
  const Result r = run(dir, c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  // The outputs of the other stream are attached to each check, since the exit status alone rarely
  // explains a failure.
  EXPECT_EQ(r.err, c.err) << r.out;
  for (const std::string& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n--\n" << r.out;
  if (c.check) c.check(dir, r);
}

// The names end up in the test names, so they must be unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Pipesim, ConsoleMends, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The bad inputs users give, over the shipped pages and a good capture, with the
// results of an earlier run in place: each input is refused with status 255 and
// one line on standard error naming the file (for a page, the table where it
// stopped; for a value, its allowed range), after the console line of old when
// there is one; no file is added, and every file there stays byte for byte.

const std::string kExample = slurp(std::string(PIPESIM_DATA_DIR) + "/config.html");

// The text up to and with `after` (its first place past `from`); empty when it is missing.
std::string cut_after(const std::string& text, const std::string& after, const std::string& from = "") {
  const size_t start = text.find(from);
  // A search that starts at from lets a text that occurs often be used as the end. For example
  // "</tr>" after the start of the BAYER_NR row cuts the page right behind that row.
  const size_t at = start == std::string::npos ? std::string::npos : text.find(after, start);
  // A missing text gives an empty string, which page() in bad_inputs turns into a failed check.
  // Otherwise a change to the shipped page would quietly make this a test of an empty page.
  return at == std::string::npos ? std::string() : text.substr(0, at + after.size());
}

// cfg/ with the shipped pages and tables, the capture and an earlier run's results.
void good_set_up(const TempDir& dir) {
  fs::create_directories(dir.file("cfg"));
  // The pages are copied and not linked, so a case can damage its own cfg/ without touching the
  // shipped ones.
  for (const auto& entry : fs::directory_iterator(PIPESIM_DATA_DIR)) {
    fs::copy_file(entry.path(), dir.file("cfg/" + entry.path().filename().string()));
  }
  write_raw(dir, kRaw, 2);
  // This is the name that a run with a BLC dump writes to, so a refusal that came too late and had
  // already opened its output would change the content.
  dir.write_text("result/" + kRaw + "_blc.raw", "an earlier run's BLC dump");
  dir.write_text("result/earlier.png", "an earlier run's picture");
}

// Every file and folder under dir with its bytes, but the run's console captures.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    // These two are written by run itself between the two snapshots and would make them differ
    // each time.
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    // Folders get an entry of their own, so one that was only created, with nothing in it, is
    // noticed too.
    files[name] = entry.is_regular_file() ? slurp(entry.path().string()) : std::string("<folder>");
  }
  return files;
}

// "{dir}" in a text replaced by the test's folder.
std::string in_dir(std::string text, const TempDir& dir) {
  // 5 is the length of "{dir}". The search starts from the beginning after each replacement, so
  // the folder's own path must not contain that text.
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.path().string());
  return text;
}

// One input to refuse. prepare damages the good set-up, and "{dir}" in args and err stands for the
// test's folder, whose name is not known when the table is built. The status needs no field
// because it is 255 for all of them.
struct BadInput {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // after the good set-up
  std::string args;
  std::string err;  // the whole standard error
  std::string out;  // a console line of old the error line follows, or empty
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

std::vector<BadInput> bad_inputs() {
  // Returns a step that replaces one page in cfg/. The texts are captured by value because the
  // step runs long after bad_inputs() has returned.
  const auto page = [](const std::string& name, const std::string& text, bool empty = false) {
    return [name, text, empty](const TempDir& dir) {
      // An empty text normally means that cut_after or nul_before did not find its place. Cases
      // that want an empty page say so with empty = true.
      ASSERT_EQ(text.empty(), empty) << "the cut place is missing from the shipped page";
      dir.write_text("cfg/" + name, text);
    };
  };
  const auto shipped = [](const std::string& name) { return slurp(std::string(PIPESIM_DATA_DIR) + "/" + name); };
  // The content stays 64 x 54 samples whatever the name claims, since it is the fields in the name
  // that are to be refused.
  const auto raw = [](const std::string& name) {
    return [name](const TempDir& dir) { write_raw(dir, name, 2); };
  };
  // Inside this function the name run is the usual command line and hides the function run.
  const std::string run = kRaw + " cfg";
  const std::string pipeline = "pipesim: cfg/config.html: the page ends inside table \"pipeline\" of module \"PipeLine\"";
  std::string shortTable = kExample;
  // Removes the rows from VXDM up to the end of the table body but leaves the declared size alone,
  // so a well-formed table announces 15 rows and holds 6.
  shortTable.erase(shortTable.find("<tr><td>VXDM"), shortTable.find("</tbody>") - shortTable.find("<tr><td>VXDM"));
  std::string endTag = kExample;
  // 12 is the length of "<td>BLC</td>". The cell is now closed by the end tag of the row, which
  // the parser cannot match.
  endTag.replace(endTag.find("<td>BLC</td>"), 12, "<td>BLC</tr>");
  std::string bytes;
  // Starts at 1 because a NUL byte is refused with a message of its own, and that would hide what
  // is tested here.
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  // The page with a NUL byte before `before`, and the refusal that names its line.
  const auto nul_before = [](const std::string& text, const std::string& before) {
    const size_t at = text.find(before);
    // The NUL is added as a single char. As a string literal it would count as empty and add
    // nothing.
    return at == std::string::npos ? std::string() : text.substr(0, at) + '\0' + text.substr(at);
  };
  const auto nul_line = [](const std::string& text, const std::string& before) {
    const size_t at = text.find(before);
    // Lines count from 1, so the number is one more than the line ends in front of the place. It
    // is computed from the shipped page, so edits above that place do not break the expected
    // message.
    return std::to_string(1 + std::count(text.begin(), text.begin() + (at == std::string::npos ? 0 : at), '\n'));
  };
  const std::string full = shipped("config_full.html");
  // 20 kB of noise without a '<' or a NUL byte (refused as such): a text the parser reads
  // whole, without one element.
  std::mt19937 seeded(7);
  // The generator has a fixed seed, so the noise is the same on each run.
  std::string noise(20 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(seeded() & 0xFF);
  std::replace(noise.begin(), noise.end(), '<', ' ');
  std::replace(noise.begin(), noise.end(), '\0', ' ');
  // A shipped page with its first `from` replaced by `to`.
  const auto edited = [shipped](const std::string& name, const std::string& from, const std::string& to) {
    return [name, from, to, shipped](const TempDir& dir) {
      std::string text = shipped(name);
      const size_t at = text.find(from);
      // The check guards against a shipped page that no longer contains the text, in which case
      // the page would stay unchanged and the run would not be refused.
      ASSERT_NE(at, std::string::npos) << from << " is missing from the shipped " << name;
      dir.write_text("cfg/" + name, text.replace(at, from.size(), to));
    };
  };
  // Puts a value in place of the 256 of R_BLACK_LEVEL, so the cases for cells that are no valid
  // int differ only in that text and share the start of their message, rBlackLevel.
  const auto blackLevel = [edited](const std::string& value) {
    return edited("config_full.html", "<th>R_BLACK_LEVEL</th><td>256</td>",
                  "<th>R_BLACK_LEVEL</th><td>" + value + "</td>");
  };
  const std::string rBlackLevel =
      "pipesim: cfg/config_full.html: table \"black_level\" of module \"BLC\", row 1 \"R_BLACK_LEVEL\", column 2: ";
  // config.html with one more section holding a table of one row of `cells` cells.
  const auto wideTable = [](int cells, const std::string& tsize) {
    // Used with 130 cells, two more than the reader takes. With a tsize attribute the declared
    // size is refused, and without one the row itself is, so both limits are reached by the same
    // table.
    return [cells, tsize](const TempDir& dir) {
      std::string row = "<tr>";
      for (int c = 0; c < cells; ++c) row += "<td>" + std::to_string(c) + "</td>";
      std::string text = kExample;
      const std::string table = "<div id=\"WIDE\" name=\"ispmodule\">\n<table name=\"wide\"" + tsize +
                                " dtype=\"int\">\n<tbody>\n" + row + "</tr>\n</tbody>\n</table>\n</div>\n";
      // The new section is complete in itself, so the tags of the page still match after it is put
      // in front of the last "</div>".
      dir.write_text("cfg/config.html", text.insert(text.rfind("</div>"), table));
    };
  };
  return {
      {"PageCutInsideARow", page("config.html", cut_after(kExample, "<tr><td>VXDM</td><td>ena")), run,
       pipeline + " after 6 of its 15 rows: nothing is simulated\n", ""},
      {"PageCutBetweenRows", page("config.html", cut_after(kExample, "</tr>\n", "<tr><td>BAYER_NR")), run,
       pipeline + " after 6 of its 15 rows: nothing is simulated\n", ""},
      {"PageCutInsideTheTableTag", page("config.html", cut_after(kExample, "<table name=\"pipeline\" vhe")), run,
       pipeline + " after 0 rows: nothing is simulated\n", ""},
      {"PageCutAfterTheTable", page("config.html", cut_after(kExample, "</table>\n")), run,
       "pipesim: cfg/config.html: the page ends after table \"pipeline\" of module \"PipeLine\": nothing is "
       "simulated\n", ""},
      {"PageCutInItsLastEndTag", page("config.html", kExample.substr(0, kExample.size() - 1)), run,
       "pipesim: cfg/config.html: the page ends after table \"pipeline\" of module \"PipeLine\": nothing is "
       "simulated\n", ""},
      {"PageCutBeforeItsFirstTable", page("config.html", cut_after(kExample, "<div id=\"Pipe")), run,
       "pipesim: cfg/config.html: the page ends before its first table or register: nothing is simulated\n", ""},
      {"FallBackPageCut",
       page("config_full.html", cut_after(shipped("config_full.html"), "GR_BLACK_LEVEL</th><td>256</td></tr>\n")), run,
       "pipesim: cfg/config_full.html: the page ends inside table \"black_level\" of module \"BLC\" after 2 of its "
       "4 rows: nothing is simulated\n", ""},
      {"SecondPageCutInsideARegister",
       page("config_v2.html", cut_after(shipped("config_v2.html"), "<register name=\"sw_debayer_v2_gain_offset\" va")),
       run,
       "pipesim: cfg/config_v2.html: the page ends inside register \"sw_debayer_v2_gain_offset\" of module "
       "\"VXDM\": nothing is simulated\n", ""},
      {"TableShortOfItsRows", page("config.html", shortTable), run,
       "pipesim: cfg/config.html: table \"pipeline\": size 15x5 declares more rows than the 6 it holds: nothing is "
       "simulated\n", ""},
      {"PageThatCannotBeParsed", page("config.html", endTag), run,
       "pipesim: cfg/config.html: the page cannot be read inside table \"pipeline\" of module \"PipeLine\" after 2 "
       "of its 15 rows: an end tag does not match \"td\": nothing is simulated\n",
       "parse error(tag can't get right end)!\n"},
      {"PageWithANulByte", page("config.html", nul_before(kExample, "<td>VXDM")), run,
       "pipesim: cfg/config.html: line " + nul_line(kExample, "<td>VXDM") + ": a NUL byte: nothing is simulated\n",
       ""},
      {"FallBackPageWithANulByte", page("config_full.html", nul_before(full, "256</td>")), run,
       "pipesim: cfg/config_full.html: line " + nul_line(full, "256</td>") + ": a NUL byte: nothing is simulated\n",
       ""},
      {"PageThatCannotBeRead",
       [](const TempDir& dir) {
         fs::remove(dir.file("cfg/config.html"));
         // A folder takes the place of the page: the name exists, so this is not the case of a
         // missing page, but there is nothing to read from it.
         fs::create_directories(dir.file("cfg/config.html"));
       },
       run, "pipesim: cfg/config.html: the page cannot be read: nothing is simulated\n", "config.html is not exist\n"},
      {"GarbagePage", page("config.html", bytes), run,
       "pipesim: cfg/config.html: the page ends before its first table or register: nothing is simulated\n", ""},
      {"WrongFileAsThePage", page("config.html", "{\"pipeline\": [\"BLC\", \"AWBG\"]}\n"), run,
       "pipesim: the PipeLine table of cfg/config.html puts no module in the flow: nothing is simulated\n", ""},
      {"EmptyPage", page("config.html", "", true), run,
       "pipesim: the PipeLine table of cfg/config.html puts no module in the flow: nothing is simulated\n", ""},
      {"NoPage", [](const TempDir& dir) { fs::remove(dir.file("cfg/config.html")); }, run,
       "pipesim: cfg/config.html: no such page in the configuration folder \"cfg\": nothing is simulated\n",
       "xml file is not exist\n"},
      {"WidthInTheNameOutOfRange", raw("cap_32_54_12_0_400_20_1500_1700.raw"), "cap_32_54_12_0_400_20_1500_1700.raw cfg",
       "pipesim: cap_32_54_12_0_400_20_1500_1700.raw: width 32 is out of range, allowed 64..8192\n",
       "exp info error width is out of range 32.000000\n"},
      {"BitsInTheNameOutOfRange", raw("in/cap_64_54_16_0_400_20_1500_1700.raw"),
       "in/cap_64_54_16_0_400_20_1500_1700.raw cfg",
       "pipesim: in/cap_64_54_16_0_400_20_1500_1700.raw: bitValue 16 is out of range, allowed 8..14\n",
       "exp info error bitValue is out of range 16.000000\n"},
      {"GainInTheNameOutOfRange", raw("cap_64_54_12_0_400_20_100_1700.raw"), "cap_64_54_12_0_400_20_100_1700.raw cfg",
       "pipesim: cap_64_54_12_0_400_20_100_1700.raw: rGain 100 is out of range, allowed 512..8192\n",
       "exp info error rGain is out of range 100.000000\ncan't get right exp info\n"},
      {"IsoInTheNameOutOfRange", raw("cap_64_54_12_0_0_20_1500_1700.raw"), "cap_64_54_12_0_0_20_1500_1700.raw cfg",
       "pipesim: cap_64_54_12_0_0_20_1500_1700.raw: exp_gain[0] 0 is out of range, allowed 0.01..8192\n",
       "exp info error exp_gain[0] is out of range 0.000000\n"},
      {"ExposureInTheNameOutOfRange", raw("cap_64_54_12_0_400_20000_1500_1700.raw"),
       "cap_64_54_12_0_400_20000_1500_1700.raw cfg",
       "pipesim: cap_64_54_12_0_400_20000_1500_1700.raw: exp_time[0] 20 is out of range, allowed 0.000001..10\n",
       "exp info error exp_time[0] is out of range 20.000000\n"},
      {"FallBackPageEmpty", page("config_full.html", "", true), run,
       "pipesim: cfg/config_full.html: the page holds no table or register: nothing is simulated\n", ""},
      {"FallBackPageOfNoise", page("config_full.html", noise), run,
       "pipesim: cfg/config_full.html: the page holds no table or register: nothing is simulated\n", ""},
      {"SecondPageEmpty", page("config_v2.html", "", true), run,
       "pipesim: cfg/config_v2.html: the page holds no table or register: nothing is simulated\n", ""},
      {"SecondPageOfNoise", page("config_v2.html", noise), run,
       "pipesim: cfg/config_v2.html: the page holds no table or register: nothing is simulated\n", ""},
      {"SecondPageOfEveryByte", page("config_v2.html", bytes), run,
       "pipesim: cfg/config_v2.html: the page ends before its first table or register: nothing is simulated\n", ""},
      {"CellThatIsNoNumber", blackLevel("abc"), run, rBlackLevel + "\"abc\" is not an int: nothing is simulated\n", ""},
      {"CellWithAnExponent", blackLevel("1e999"), run,
       rBlackLevel + "\"1e999\" is not an int: nothing is simulated\n", ""},
      {"CellOfThirtyDigits", blackLevel("123456789012345678901234567890"), run,
       rBlackLevel + "\"123456789012345678901234567890\" is outside the range of an int: nothing is simulated\n", ""},
      {"CellBelowAnInt", blackLevel("-2147483649"), run,
       rBlackLevel + "\"-2147483649\" is outside the range of an int: nothing is simulated\n", ""},
      {"FloatCellOutsideAFloat",
       edited("config_full.html", "<th>ccm_alpha_scale</th><td>1.0</td><td>1.0</td>",
              "<th>ccm_alpha_scale</th><td>1.0</td><td>1e400</td>"),
       run,
       "pipesim: cfg/config_full.html: table \"ccm_alpha_scale\" of module \"CCM\", row 2 \"ccm_alpha_scale\", "
       "column 3 \"100\": \"1e400\" is outside the range of a float: nothing is simulated\n", ""},
      {"RegisterThatIsNoNumber",
       edited("config_v2.html", "<register name=\"sw_debayer_v2_gain_offset\" value=\"4\"",
              "<register name=\"sw_debayer_v2_gain_offset\" value=\"4x\""),
       run,
       "pipesim: cfg/config_v2.html: register \"sw_debayer_v2_gain_offset\" of module \"VXDM\": \"4x\" is not an int: "
       "nothing is simulated\n", ""},
      {"TableDeclaredWiderThanTheReaderTakes", wideTable(130, " vhead=\"0\" hhead=\"0\" tsize=\"1x130\""), run,
       "pipesim: cfg/config.html: table \"wide\" of module \"WIDE\": size \"1x130\" is out of range (at most "
       "65536x128): nothing is simulated\n", ""},
      {"TableRowWiderThanTheReaderTakes", wideTable(130, ""), run,
       "pipesim: cfg/config.html: table \"wide\" of module \"WIDE\", row 1: more than 128 columns: nothing is "
       "simulated\n", ""},
      {"TableSizeThatCannotBeHeld", edited("config_full.html", "tsize=\"4x2\"", "tsize=\"4x99999999999\""), run,
       "pipesim: cfg/config_full.html: table \"black_level\" of module \"BLC\": size \"4x99999999999\" is out of "
       "range (at most 65536x128): nothing is simulated\n", ""},
      {"MissingInput", [](const TempDir&) {}, "gone_64_54_12_0_400_20_1500_1700.raw cfg",
       "pipesim: gone_64_54_12_0_400_20_1500_1700.raw: the input cannot be opened: No such file or directory: "
       "nothing is simulated\n",
       "gone_64_54_12_0_400_20_1500_1700.raw not find!\n"},
      // The text beside an input given by its absolute path is read there; refused, it is named.
      {"ExpInfoTextBesideAnAbsolutePath",
       [](const TempDir& dir) {
         // The name gives only width and height, so the description has to come from the text
         // beside the input. The text says height 50, below the allowed 54, although the name says
         // 54, so the message shows that the text was read.
         write_raw(dir, "caps/short_64_54.raw", 2);
         dir.write_text("caps/exp_info/short_64_54.exp_info.txt",
                        "init_start:1\nhdr_framenum:1\nwidth:64\nheight:50\nrawbit:12\nbayerfmt:0\ninit_end:1\n");
       },
       "{dir}/caps/short_64_54.raw cfg",
       "pipesim: {dir}/caps//exp_info/short_64_54.exp_info.txt: height 50 is out of range, allowed 54..8192\n",
       "exp info error height is out of range 50.000000\nimage info is not enough\n"},
  };
}

// The set-up every bad input is made from runs whole.
TEST(BadInputs, TheGoodSetUpRuns) {
  // This is the control for the cases below: because the same set-up runs without a line on
  // standard error, a refusal there comes from what the case changed.
  TempDir dir;
  good_set_up(dir);
  const Result r = run(dir, kRaw + " cfg");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "") << r.out;
  EXPECT_NE(r.out.find("total_isp_cnt=2 "), std::string::npos) << r.out;
}

// Without config_full.html the run takes built-in values for what it would give, as it says.
TEST(BadInputs, TheGoodSetUpRunsWithoutItsFallBackPage) {
  TempDir dir;
  good_set_up(dir);
  // Only the absence of the fall-back page is accepted. The cases below show that one which is
  // there but empty or damaged is refused.
  fs::remove(dir.file("cfg/config_full.html"));
  const Result r = run(dir, kRaw + " cfg");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "") << r.out;
  EXPECT_NE(r.out.find("user xml cfg/config_full.html not find!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("total_isp_cnt=2 "), std::string::npos) << r.out;
}

// The cases built on this class are registered as Pipesim/BadInputs, so they do not clash with the
// plain BadInputs tests above.
class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, RefusedNamingTheFileWithTheResultsUntouched) {
  const BadInput& c = GetParam();
  TempDir dir;
  good_set_up(dir);
  c.prepare(dir);
  // Taken after prepare, so the damage done by the case counts as the starting state and only what
  // the program itself does can make a difference.
  const std::map<std::string, std::string> before = snapshot(dir);
  const Result r = run(dir, in_dir(c.args, dir));
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_EQ(r.err, in_dir(c.err, dir)) << r.out;
  // The older console line is looked for only when the case has one. Nothing is checked about
  // standard output otherwise.
  if (!c.out.empty()) EXPECT_NE(r.out.find(c.out), std::string::npos) << c.out << "\n--\n" << r.out;
  // Comparing the whole maps finds files that were added, removed or changed, including the
  // earlier results.
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Pipesim, BadInputs, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
