/*
 * Turns the program's arguments into simulation runs. run_command_line chooses by the first
 * argument between a packed text, a list file, a single picture file and a folder, and each of
 * these paths hands its inputs to run_one. That fills the simulator's one RunContext through
 * parse_command_line and then runs the simulation. A CommandRun travels along: it counts the
 * inputs tried and holds the stop flag, which keeps further inputs from running and decides the
 * exit status.
 */
#include "pipesim/cli.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/run.h"
#include "pipesim/simulator.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

constexpr const char kPackedPrefix[] = "tavimnel.isp.simulator";
constexpr int kOptionTextLimit = 512;

// Case matters here, which is why callers ask for .raw and .RAW separately. The length test keeps
// the pointer from starting before the text.
bool ends_with(const char* text, const char* tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// Copies at most limit characters and always terminates; longer text is cut silently and null
// becomes empty. The size comes from the array type, so a plain pointer cannot be a destination.
template <size_t N>
void set_text(char (&dst)[N], const char* src, size_t limit = N - 1) {
  std::snprintf(dst, N, "%.*s", static_cast<int>(std::min(limit, N - 1)), src ? src : "");
}

// -h: the four help lines, on the standard output.
void print_help_lines() {
  console_printf("-h  :help usage\n");
  console_printf("-r  :image resolution, ex: 1920x1080.\n");
  console_printf("-s  :suffix for output file.\n");
  console_printf("-o  :output result path.\n");
}

// An unknown word: the logger's lines (below the level it prints) and one
// warning that a console user sees; the word is skipped.
void report_unknown_option(const char* word) {
  sim_log(TR_INFO, "Wrong command \n");
  sim_log(TR_INFO, "-h  :help usage\n");
  sim_log(TR_INFO, "-r  :image resolution, ex: 1920x1080\n");
  sim_log(TR_INFO, "-s  :suffix for output file\n");
  sim_log(TR_INFO, "-o  :output result path.\n");
  error_printf("pipesim: unknown option %s ignored (-h lists the options)\n", word);
}

// The option's number rounded up to a multiple, in 64 bits; false when the
// number or its rounded value does not fit an int.
bool round_up(const char* text, int multiple, int* out) {
  // Text without a leading number gives 0, which is accepted.
  const long long n = std::strtoll(text, nullptr, 10);
  if (n < INT_MIN || n > INT_MAX) return false;
  const long long rounded = (n + multiple - 1) / multiple * multiple;
  // The rounding itself can leave the int range: 2147483647 rounded to a multiple of 4 is
  // 2147483648.
  if (rounded > INT_MAX) return false;
  *out = static_cast<int>(rounded);
  return true;
}

// One call of run_command_line: its simulator, the inputs it handed to run_one
// and the status that stopped it.
struct CommandRun {
  Simulator& sim;
  int inputsTried = 0;
  int stopStatus = kExitDone;
  bool stopped = false;
};

// Runs one input; -1 when it could not be run. A run that stops the program
// sets run.stopped and its status.
int run_one(CommandRun& run, int argc, char** argv) {
  // Counted before the checks, so an input refused for its length does not also bring the "no
  // input" message at the end.
  ++run.inputsTried;
  for (int i : {1, 2}) {
    if (i < argc && std::strlen(argv[i]) > static_cast<size_t>(kMaxPathText)) {
      console_printf("%s name is too long, the legal size can't be more %d\n",
                     i == 1 ? "input" : "config", kMaxPathText);
      return -1;
    }
  }
  RunContext& ctx = run.sim.context();
  // Only this value ends the command. A -1, for a bad option value, is let through and the input
  // still runs.
  if (parse_command_line(argc, argv, ctx) == kCommandLineStopped) {
    // The name did not describe the input (its message printed).
    close_exp_info(ctx);
    run.stopped = true;
    run.stopStatus = kExitInputFailed;
    return -1;
  }
  const int result = run_simulation(run.sim, ctx);
  // Two separate results: the stop status ends the whole command, while the return value only
  // marks this input as failed and lets a list or folder go on.
  if (run_stop_status(result) != kExitDone) {
    run.stopped = true;
    run.stopStatus = run_stop_status(result);
  }
  return result == kRunDone ? 0 : -1;
}

// Decodes %5C and %20 in place; other percent sequences stay.
void decode_packed(char* text) {
  // Writing in place works because three characters become one, so w never overtakes r: "a%20b"
  // becomes "a b".
  char* w = text;
  for (const char* r = text; *r;) {
    if (std::strncmp(r, "%5C", 3) == 0) {
      *w++ = '\\';
      r += 3;
    } else if (std::strncmp(r, "%20", 3) == 0) {
      *w++ = ' ';
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
}

int run_packed(CommandRun& run, char* program, const char* argument) {
  std::vector<std::string> words;
  const int status = unpack_packed_argument(argument, words);
  // A 0 here means that no raw file was chosen. No input has been counted then, so
  // run_command_line still ends with kExitInputFailed.
  if (status != 1) return status;
  std::vector<char*> args = {program};
  // The pointers refer to text owned by words, which must stay unchanged and alive until run_one
  // returns.
  for (std::string& w : words) args.push_back(w.data());
  return run_one(run, static_cast<int>(args.size()), args.data());
}

constexpr int kListMissing = -2;

int run_list(CommandRun& run, int argc, char** argv) {
  // Holds the 11 characters of "./raw_data/", a name of kMaxPathText and the terminator: 523 of
  // 527 bytes. snprintf cuts a longer name.
  char path[kMaxPathText + 16];
  std::snprintf(path, sizeof path, "./raw_data/%s", argv[1]);
  FILE* list = std::fopen(path, "rb");
  if (!list) {
    console_printf("params error, input txt file not exist\n");
    return kListMissing;
  }
  int status = 0;
  read_list_lines(list, [&](char* line) {
    // The reader cannot be told to quit, so after a stop the remaining lines are still read but
    // passed over.
    if (run.stopped) return;
    // Each line gets a fresh copy of the arguments with only the input replaced, so the
    // configuration folder and the options apply to every entry.
    std::vector<char*> args(argv, argv + argc);
    args[1] = line;
    if (run_one(run, argc, args.data()) != 0) status = -1;
  });
  std::fclose(list);
  return status;
}

int run_folder(CommandRun& run, int argc, char** argv) {
  std::string folder = argv[1];
  iq_platform::to_forward_slashes(folder.data());
  int status = 0;
  // The first pattern with a match wins: a folder holding both .raw and .yuv files runs only the
  // .raw ones. The break below ends the search.
  for (const char* pattern : {"*.raw", "*.RAW", "*.yuv", "*.YUV"}) {
    const std::vector<std::string> names = iq_platform::list_matching(folder.c_str(), pattern);
    if (names.empty()) continue;
    for (const std::string& name : names) {
      std::string path = folder + "/" + name;
      console_printf("%s\n", name.c_str());
      std::vector<char*> args(argv, argv + argc);
      args[1] = path.data();
      if (run_one(run, argc, args.data()) != 0) status = -1;
      if (run.stopped) return status;
    }
    console_printf("%s\n", names.back().c_str());
    break;
  }
  return status;
}

}  // namespace

// Decodes the text, turns the slashes, cuts it at the first four "&&" and drops the leading field.
// "x&&a.raw&&cfg&&-o&&out" gives the words a.raw, cfg, -o and out. words is assigned only on the
// way to returning 1.
int unpack_packed_argument(const char* argument, std::vector<std::string>& words) {
  std::string text = argument;
  decode_packed(text.data());
  // Decoding moved the terminator forward but not the string's size; this cuts off the leftover
  // characters behind it. The slashes are turned afterwards so that a decoded %5C is turned as
  // well.
  text.resize(std::strlen(text.c_str()));
  iq_platform::to_forward_slashes(text.data());
  std::vector<std::string> fields;
  size_t start = 0;
  // Stops after four cuts, so a further "&&" remains part of the last field.
  for (int cut = 0; cut < 4; ++cut) {
    const size_t at = text.find("&&", start);
    if (at == std::string::npos) break;
    fields.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (fields.size() < 4) {
    console_printf("Input Parameter Error!\n");
    return -1;
  }
  fields.push_back(text.substr(start));
  std::string raw = fields[1];
  // Fewer than five characters cannot hold a name and an extension such as .raw, so the field
  // counts as not filled in.
  if (raw.size() < 5) {
    console_printf("Select Raw File To Simulate!\n");
    char picked[1024] = {};
    pick_raw_file(picked, sizeof picked);
    raw = picked;
  }
  std::string value = fields[4];
  // A value of one character or none is replaced by the raw file's folder: D:/shots/a.raw gives
  // D:/shots.
  if (value.size() < 2) {
    value = raw;
    const size_t slash = value.rfind('/');
    if (slash != std::string::npos) value.resize(slash);
    const size_t back = value.rfind('\\');
    if (back != std::string::npos) value.resize(back);
  }
  if (raw.empty()) {
    console_printf("Input Parameter Error!\n");
    return 0;
  }
  words = {raw, fields[2], fields[3], value};
  return 1;
}

void read_list_lines(FILE* list, const std::function<void(char* line)>& each) {
  // Room for kMaxListLine characters, the line feed and the terminator.
  char line[kMaxListLine + 2];
  while (std::fgets(line, sizeof line, list)) {
    size_t n = std::strlen(line);
    // A full buffer without a line feed means that the line goes on. The rest has to be consumed,
    // or the next fgets would return it as a line of its own.
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
      // Longer than a list line may be: report it and skip the rest of it.
      int c;
      while ((c = std::fgetc(list)) != EOF && c != '\n') {
      }
      console_printf("list line is too long, the legal size can't be more %d\n", kMaxListLine);
      continue;
    }
    // Two passes take off a line feed and the carriage return before it.
    for (int pass = 0; pass < 2 && n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'); ++pass) line[--n] = '\0';
    // An empty line ends the list, even when more lines follow it.
    if (n == 0) break;
    iq_platform::to_forward_slashes(line);
    each(line);
  }
}

void split_path(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize) {
  const char* cut = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') cut = p;
  }
  if (!cut) {
    std::snprintf(folder, folderSize, "./");
    std::snprintf(name, nameSize, "%s", path);
    return;
  }
  // The + 1 keeps the separator with the folder: "a/b.raw" splits into "a/" and "b.raw".
  std::snprintf(folder, folderSize, "%.*s", static_cast<int>(cut - path + 1), path);
  std::snprintf(name, nameSize, "%s", cut + 1);
}

void pick_raw_file(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';  // no dialog here: as if the user cancelled
}

int parse_command_line(int argc, char** argv, RunContext& ctx) {
  // Inputs of a list or folder share one context, so it is reset here; otherwise options and sizes
  // of the previous input would carry over.
  ctx = RunContext{};
  char cwd[4096];
  iq_platform::current_dir(cwd, sizeof cwd);
  const char* input = argc > 1 ? argv[1] : "";
  char folder[kRunContextTextBytes], name[kRunContextTextBytes];
  split_path(input, folder, sizeof folder, name, sizeof name);
  set_text(ctx.fileName, name);
  set_text(ctx.inputPath, input);
  set_text(ctx.outputFolder, "./result");
  set_text(ctx.configFolder, argc > 2 ? argv[2] : "");
  iq_platform::to_forward_slashes(ctx.inputPath);
  iq_platform::to_forward_slashes(ctx.configFolder);
  char stem[kRunContextTextBytes];
  set_text(stem, name);
  // Cuts at the first dot, not the last: shot.v2.raw has the stem shot.
  if (char* dot = std::strchr(stem, '.')) *dot = '\0';
  // A default, set before the options are read so that -info can replace it. Folder and stem are
  // each cut at 200 characters.
  std::snprintf(ctx.expInfoPath, sizeof ctx.expInfoPath, "%.200s/exp_info/%.200s.exp_info.txt", folder, stem);
  // The working folder has no line end: the console's next text, most often the
  // relative path of the exp info text, follows it, so a slash goes between them.
  const size_t cwdLength = std::strlen(cwd);
  const bool slash = ctx.expInfoPath[0] != '/' && cwdLength > 0 && cwd[cwdLength - 1] != '/';
  console_printf("%s%s", cwd, slash ? "/" : "");
  ctx.frameEnd = -1;

  int result = 0;
  for (int i = 3; i < argc; ++i) {
    const char* opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Reads value without a null test, so it may be called only after the check for a missing
    // value below.
    const auto number = [&]() { return std::atoi(value); };
    if (std::strcmp(opt, "-h") == 0) {
      print_help_lines();
      continue;
    }
    // Decides whether the next word belongs to this option. An option handled further down must
    // also be listed here, or it is reported as unknown and its value is then read as an option.
    const bool takesValue = std::strcmp(opt, "-r") == 0 || std::strcmp(opt, "-cw") == 0 ||
                            std::strcmp(opt, "-ch") == 0 || std::strcmp(opt, "-cxo") == 0 ||
                            std::strcmp(opt, "-cyo") == 0 || std::strcmp(opt, "-o") == 0 ||
                            std::strcmp(opt, "-s") == 0 || std::strcmp(opt, "-rtlin") == 0 ||
                            std::strcmp(opt, "-sk") == 0 || std::strcmp(opt, "-frame_end") == 0 ||
                            std::strcmp(opt, "-info") == 0 || std::strcmp(opt, "-hdr_proc_mode") == 0 ||
                            std::strcmp(opt, "-out_mode") == 0;
    if (!takesValue) {
      report_unknown_option(opt);
      continue;
    }
    if (!value) break;  // an option without its value counts as absent
    ++i;
    if (std::strcmp(opt, "-r") == 0) {
      // atoi stops at the x, so 1920x1080 gives width 1920 and then height 1080. Without an x the
      // height stays as it was.
      ctx.width = std::atoi(value);
      const char* x = std::strchr(value, 'x');
      if (x) ctx.height = std::atoi(x + 1);
    } else if (std::strcmp(opt, "-cw") == 0 || std::strcmp(opt, "-ch") == 0 || std::strcmp(opt, "-cxo") == 0 ||
               std::strcmp(opt, "-cyo") == 0) {
      // The third character tells the four crop options apart; the one left over is -cyo.
      const bool width = opt[2] == 'w', height = opt[2] == 'h', x = opt[2] == 'x';
      int* field = width ? &ctx.cropWidth : height ? &ctx.cropHeight : x ? &ctx.cropX : &ctx.cropY;
      // Width and x offset go up to a multiple of 4, height to 2 and y offset to 8: -cw 1921 gives
      // 1924, -ch 1081 gives 1082 and -cyo 10 gives 16.
      if (!round_up(value, width || x ? 4 : height ? 2 : 8, field)) {
        console_printf("%s value out of range: %s\n", opt, value);
        // Leaving the loop drops the options after the bad one, while those before it stay in
        // force.
        result = -1;
        break;
      }
    } else if (std::strcmp(opt, "-o") == 0 || std::strcmp(opt, "-s") == 0 || std::strcmp(opt, "-rtlin") == 0) {
      if (std::strlen(value) > static_cast<size_t>(kOptionTextLimit)) {
        const char* what = opt[1] == 'o' ? "result" : (opt[1] == 's' ? "suffix" : "rtlin");
        console_printf("%s name is too long, the legal size can't be more %d\n", what, kOptionTextLimit);
        result = -1;
        break;
      }
      if (opt[1] == 'o') {
        set_text(ctx.outputFolder, value);
        iq_platform::to_forward_slashes(ctx.outputFolder);
      } else if (opt[1] == 's') {
        // A suffix between 257 and 512 characters passes the length check above but is cut to 256
        // here.
        set_text(ctx.suffix, value, 256);
      }
    } else if (std::strcmp(opt, "-sk") == 0) {
      ctx.skipCount = number();
    } else if (std::strcmp(opt, "-frame_end") == 0) {
      ctx.frameEnd = number();
    } else if (std::strcmp(opt, "-info") == 0) {
      set_text(ctx.expInfoPath, value);
    } else if (std::strcmp(opt, "-hdr_proc_mode") == 0) {
      ctx.hdrProcMode = static_cast<uint32_t>(number());
    } else if (std::strcmp(opt, "-out_mode") == 0) {
      ctx.outMode = static_cast<uint32_t>(number());
    }
  }
  char nameCopy[kRunContextTextBytes];
  set_text(nameCopy, ctx.fileName);
  // Comes after the options, so ctx already holds their values, and a failure here outranks a -1
  // from the loop.
  if (parse_raw_file_name(nameCopy, ctx) != 0) return kCommandLineStopped;
  return result;
}

int run_command_line(Simulator& sim, int argc, char** argv) {
  const Simulator::Scope bound(sim);
  if (argc < 2) {
    console_printf("Input Parameter Error!\n");
    error_printf("usage: pipesim <input.raw|list.txt|folder> <config folder> [options]; -h lists the options\n");
    return kExitInputFailed;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "-h") == 0) {
    print_help_lines();
    return kExitDone;
  }
  CommandRun run{sim};
  int status = 0;
  // Tested before the endings, because a packed argument may itself end in .raw or .txt. The size
  // less one leaves the terminator out of the comparison.
  if (std::strncmp(first, kPackedPrefix, sizeof kPackedPrefix - 1) == 0) {
    status = run_packed(run, argv[0], first);
  } else if (ends_with(first, ".txt")) {
    status = run_list(run, argc, argv);
    if (status == kListMissing) return kExitInputFailed;
  } else if (ends_with(first, ".raw") || ends_with(first, ".RAW") || ends_with(first, ".yuv") ||
             ends_with(first, ".YUV") || ends_with(first, ".dat")) {
    status = run_one(run, argc, argv);
  } else {
    // Anything not recognised above is taken as a folder, a mistyped file name included; with no
    // matching files it ends in the "no input" message below.
    status = run_folder(run, argc, argv);
  }
  // A stop outranks the status gathered from the inputs, so its own exit code reaches the caller.
  if (run.stopped) return run.stopStatus;
  // Success with nothing tried, as from an empty list or a folder without pictures, is turned into
  // a failure.
  if (status == 0 && run.inputsTried == 0) {
    error_printf("pipesim: no input to simulate in %s\n", first);
    status = -1;
  }
  return status == 0 ? kExitDone : kExitInputFailed;
}

int pipesim_main(int argc, char** argv) {
  Simulator sim;
  // The stages have to be in place before the command line runs, since the first input is
  // simulated within that call.
  add_builtin_stages(sim);
  return run_command_line(sim, argc, argv);
}

}  // namespace pipesim
