/*
 * Works out what an input looks like (size, bit depth, layout, exposures, gains) and reports
 * values outside fixed ranges. parse_raw_file_name takes the format from the extension, tries the
 * exp-info text through read_file_info and falls back to the fields of the file name. For a frame
 * set, read_frame_set_exposures refreshes the exposure values from the open text, from blocks
 * embedded in the input or from a short prefix of each frame. The results and the open text handle
 * are kept in the RunContext, and parse_exp_info reads the text onward from where it stands, so
 * frame sets have to be requested in file order.
 */
#include "pipesim/input_desc.h"

#include <sys/types.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "pipesim/console.h"
#include "pipesim/isp_image.h"

namespace pipesim {

namespace {

// ---------------------------------------------------------------------------
// Little-endian fields of the frame-info block and exposure prefix.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Assembled byte by byte, so the result does not depend on the host's byte order. Each byte is
// widened first, because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Copies the bit pattern instead of casting the pointer, which would break the aliasing rules and
// might be misaligned. The bytes 00 00 80 3F give 1.0.
float le_float(const uint8_t* p) {
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A block counts as frame info only when its first eight bytes equal these.
constexpr uint8_t kFrameInfoMarker[8] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};

// The result is used as a loop bound for expTime and expGain, which are indexed 0 to 2.
int clamp_exposures(int n) { return n < 1 ? 1 : (n > 3 ? 3 : n); }

// ---------------------------------------------------------------------------
// Exp-info lines, read through a bounded buffer. A line longer than the limit is
// reported and skipped whole, never split.
enum class LineResult { Line, Skipped, End };

// Keeps no look-ahead of its own, so a new LineReader on the same FILE goes on exactly at the next
// line. parse_exp_info depends on this when it continues behind the init block. The text of a line
// lasts until next() is called again.
struct LineReader {
  explicit LineReader(FILE* f) : file(f) {}

  FILE* file;
  int number = 0;
  char text[kExpInfoMaxLine + 2];  // the line, one spare place for a carriage return

  LineResult next() {
    size_t total = 0;  // characters before the line feed
    size_t stored = 0;
    int last = 0;
    int c;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
      any = true;
      if (c == '\n') break;
      // Storing stops at kExpInfoMaxLine + 1 characters while total goes on counting, so an
      // overlong line is consumed to its end and its real length is known.
      if (stored < sizeof text - 1) text[stored++] = static_cast<char>(c);
      ++total;
      last = c;
    }
    // End means that nothing at all was read. A last line without a line feed still comes back as
    // a line, and an empty line has length 0.
    if (!any) return LineResult::End;
    ++number;
    // A carriage return before the line feed is not counted. A line of exactly kExpInfoMaxLine
    // characters plus a carriage return therefore passes, and the terminator below overwrites the
    // carriage return in the spare place.
    const size_t length = (last == '\r') ? total - 1 : total;
    if (length > static_cast<size_t>(kExpInfoMaxLine)) {
      console_printf("exp info line %d is longer than %d characters, skipped\n", number,
                     kExpInfoMaxLine);
      return LineResult::Skipped;
    }
    text[length] = '\0';
    return LineResult::Line;
  }
};

// Splits "key:value"; false for empty lines, comments and lines without ':'.
bool split_key_value(char* line, char*& key, char*& value) {
  if (line[0] == '\0') return false;
  if (line[0] == '/' && line[1] == '/') return false;
  // The line is cut in place at its first colon: "a:b:c" gives the key "a" and the value "b:c".
  // Both point into the reader's buffer and are lost with the next read.
  char* colon = std::strchr(line, ':');
  if (!colon) return false;
  *colon = '\0';
  key = line;
  value = colon + 1;
  return true;
}

// Blanks around the word are accepted and anything else is refused: " init_start " matches,
// "init_start2" does not. The other keys are found with strstr and match anywhere in the key.
bool key_is_exactly(const char* key, const char* word) {
  while (*key == ' ' || *key == '\t') ++key;
  const size_t n = std::strlen(word);
  if (std::strncmp(key, word, n) != 0) return false;
  for (key += n; *key; ++key) {
    if (*key != ' ' && *key != '\t') return false;
  }
  return true;
}

// Leading blanks and trailing characters are ignored, and text that does not begin with a number
// gives 0.
int to_int(const char* value) { return static_cast<int>(std::strtol(value, nullptr, 10)); }
float to_float(const char* value) { return std::strtof(value, nullptr); }

// Exposure index written after "expTime"/"expGain" (expTime0, expTime[1], ...).
int exposure_index_after(const char* key, const char* word) {
  // The word must occur in the key, which the callers test first, since the result of strstr is
  // used without a null check. "expTime[1]" gives 1, while "expTime" and "expTime3" give -1 and
  // their values are dropped.
  const char* p = std::strstr(key, word) + std::strlen(word);
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (!*p) return -1;
  const long k = std::strtol(p, nullptr, 10);
  return (k >= 0 && k < 3) ? static_cast<int>(k) : -1;
}

// Keys match as substrings and the first hit wins. Width and height each set both the frame size
// and the image size.
void store_init_key(RunContext& ctx, const char* key, const char* value) {
  if (std::strstr(key, "hdr_framenum")) {
    ctx.hdrFrameCount = to_int(value);
  } else if (std::strstr(key, "width")) {
    ctx.width = ctx.imageWidth = to_int(value);
  } else if (std::strstr(key, "height")) {
    ctx.height = ctx.imageHeight = to_int(value);
  } else if (std::strstr(key, "rawbit")) {
    // rawbit and yuvbit share bitDepth, so only the one that fits the file's format is taken.
    // fileFormat must therefore be set before the text is read.
    if (ctx.fileFormat == 0) ctx.bitDepth = to_int(value);
  } else if (std::strstr(key, "bayerfmt")) {
    ctx.bayerPattern = static_cast<uint32_t>(to_int(value));
  } else if (std::strstr(key, "yuvbit")) {
    if (ctx.fileFormat == 1) ctx.bitDepth = to_int(value);
  } else if (std::strstr(key, "yuvfmt")) {
    ctx.yuvLayout = to_int(value);
  }
}

// Run at each frame_start, so a key missing from a block leaves 0 and not the value of the frame
// before. Zero lies below the lower bounds in check_exp_info, so a missing value that is tested
// there gets reported.
void clear_frame_values(RunContext& ctx) {
  for (int k = 0; k < 3; ++k) {
    ctx.expTime[k] = 0.0f;
    ctx.expGain[k] = 0.0f;
  }
  ctx.rGain = ctx.bGain = ctx.grGain = ctx.gbGain = ctx.dGain = 0;
}

// grGain and gbGain have to be tested before rGain and bGain, because the longer names contain the
// shorter ones. In the reverse order "grGain" would be stored as rGain.
void store_frame_key(RunContext& ctx, const char* key, const char* value) {
  if (std::strstr(key, "expTime")) {
    const int k = exposure_index_after(key, "expTime");
    if (k >= 0) ctx.expTime[k] = to_float(value);
  } else if (std::strstr(key, "expGain")) {
    const int k = exposure_index_after(key, "expGain");
    if (k >= 0) ctx.expGain[k] = to_float(value);
  } else if (std::strstr(key, "grGain")) {
    ctx.grGain = to_int(value);
  } else if (std::strstr(key, "gbGain")) {
    ctx.gbGain = to_int(value);
  } else if (std::strstr(key, "rGain")) {
    ctx.rGain = to_int(value);
  } else if (std::strstr(key, "bGain")) {
    ctx.bGain = to_int(value);
  } else if (std::strstr(key, "dGain")) {
    ctx.dGain = to_int(value);
  }
}

// ---------------------------------------------------------------------------
// File-name tokens of YUV inputs, first match in table order wins.
struct Token {
  const char* text;
  int value;
};
// The values are yuvLayout codes, which described_frame_samples turns into samples a pixel.
constexpr Token kYuvLayoutTokens[] = {
    {"420p", 1},  {"420P", 1},  {"_I420", 1}, {"_i420_", 1}, {"420SP", 0}, {"420sp", 0},
    {"nv12", 0},  {"nv21", 0},  {"422p", 4},  {"422P", 4},   {"422sp", 3}, {"422SP", 3},
    {"422i", 2},  {"422I", 2},  {"444i", 5},
};
constexpr Token kYuvDepthTokens[] = {
    {"_8b_", 8}, {"_9b_", 9}, {"_10b_", 10}, {"_11b_", 11}, {"_12b_", 12},
};

template <size_t N>
int find_token(const char* name, const Token (&table)[N], int fallback) {
  for (const Token& t : table) {
    if (std::strstr(name, t.text)) return t.value;
  }
  return fallback;
}

// A name field that is absent or not a whole number (a token such as "nv12" or
// "10b") keeps the default.
int optional_field(const char* field, int fallback) {
  if (!field) return fallback;
  char* end = nullptr;
  const long v = std::strtol(field, &end, 10);
  return (end == field || *end != '\0') ? fallback : static_cast<int>(v);
}

// One range test of check_file_info / check_exp_info; bounds inclusive. `field`
// names the value in the line that names the file.
struct RangeTest {
  // A printf format with one %f, which is why report_out_of_range passes the integer as a double.
  const char* message;
  const char* field;
  // Lambdas without captures convert to this plain function pointer, so a test table can read a
  // different context field in each row.
  int64_t (*value)(const RunContext&);
  int64_t lo, hi;
};

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The file the values being checked were read from: the exp-info text while it is
// open (it is read, or it describes the input), else the input, whose name or
// frame data gave them.
const char* description_file(const RunContext& ctx) {
  if (ctx.expInfoFile) return ctx.expInfoPath;
  return ctx.inputPath[0] ? ctx.inputPath : ctx.fileName;
}

// After a range line of old on the console: the file and the allowed range, on
// standard error. `value` and the bounds are printed as given.
void name_the_file(const RunContext& ctx, const char* field, const char* value, const char* lo,
                   const char* hi) {
  error_printf("pipesim: %s: %s %s is out of range, allowed %s..%s\n", description_file(ctx), field, value, lo,
               hi);
}

// Prints the message of every test whose value is out of its range; 1 when any is.
template <size_t N>
int report_out_of_range(const RangeTest (&tests)[N], const RunContext& ctx) {
  // The loop goes on after a failure, so one pass reports each value of the table that is out of
  // range.
  int result = 0;
  for (const RangeTest& t : tests) {
    const int64_t v = t.value(ctx);
    if (!in_range(v, t.lo, t.hi)) {
      console_printf(t.message, static_cast<double>(v));
      const std::string value = std::to_string(v), lo = std::to_string(t.lo), hi = std::to_string(t.hi);
      name_the_file(ctx, t.field, value.c_str(), lo.c_str(), hi.c_str());
      result = 1;
    }
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
FrameInfoBlock decode_frame_info(const uint8_t (&b)[kFrameInfoBytes]) {
  // The fields are decoded whatever the marker says, so a caller has to test marked before using
  // them. Bytes 10 and 11 are not read.
  FrameInfoBlock f{};
  f.marked = std::memcmp(b, kFrameInfoMarker, sizeof kFrameInfoMarker) == 0;
  f.checkWord = le16(b + 8);
  f.logNumber = le16(b + 12);
  f.exposures = le16(b + 14);
  f.logNumber2 = le32(b + 16);
  f.expTime = le_float(b + 20);
  f.expGain = le_float(b + 24);
  f.rGain = le16(b + 28);
  f.bGain = le16(b + 30);
  f.grGain = le16(b + 32);
  f.gbGain = le16(b + 34);
  f.dGain = le16(b + 36);
  return f;
}

int64_t described_frame_samples(const RunContext& ctx) {
  // Widened before the multiplication, so the product is formed in 64 bits.
  const int64_t pixels = static_cast<int64_t>(ctx.width) * ctx.height;
  if (ctx.fileFormat != 1) return pixels;
  // Counting in halves keeps the 1.5 samples a pixel of layouts 0 and 1 in integers: 1920 x 1080
  // gives 2073600 * 3 / 2 = 3110400. A layout code not listed below counts as 3 samples a pixel.
  int halves;  // samples a pixel x 2
  switch (ctx.yuvLayout) {
    case 0:
    case 1: halves = 3; break;
    case 2:
    case 3:
    case 4: halves = 4; break;
    default: halves = 6; break;
  }
  return pixels * halves / 2;
}

// Returns 0 once the input is described and kExitInputFailed when neither source is enough. A
// valid exp-info text wins over the name; a missing or refused one leads on to the name's fields.
int parse_raw_file_name(const char* fileName, RunContext& ctx) {
  char name[kRunContextTextBytes];
  std::snprintf(name, sizeof name, "%s", fileName ? fileName : "");

  // The extension is compared without regard to case and is cut off whatever it is. An unknown one
  // leaves fileFormat as the caller set it.
  if (char* dot = std::strrchr(name, '.')) {
    if (strcasecmp(dot, ".raw") == 0 || strcasecmp(dot, ".dat") == 0) {
      ctx.fileFormat = 0;
    } else if (strcasecmp(dot, ".yuv") == 0) {
      ctx.fileFormat = 1;
    }
    *dot = '\0';
  }

  // Nonzero means that a text was opened but refused. A missing text gives 0 with expInfoValid
  // clear, and only then does the message about missing fields appear on standard error.
  const bool textRefused = read_file_info(ctx) != 0;
  if (ctx.expInfoValid) return 0;

  char fieldsText[kRunContextTextBytes];
  // strtok_r writes terminators into its text, so it works on a copy; the token search for YUV
  // names further down needs the name whole.
  std::memcpy(fieldsText, name, sizeof name);
  const char* fields[12] = {};
  int count = 0;
  char* save = nullptr;
  // Neighbouring separators count as one, so an empty field vanishes and the later ones move up.
  // Parts past the twelfth are counted but not kept.
  for (char* f = strtok_r(fieldsText, "_.", &save); f; f = strtok_r(nullptr, "_.", &save)) {
    if (count < 12) fields[count] = f;
    ++count;
  }
  // Nine parts are the leading name and the eight required values. Parts 9 to 11 are optional and
  // get defaults below.
  if (count < 9) {
    console_printf("image info is not enough\n");
    // An exp info text that was there but refused has named itself already.
    if (!textRefused) {
      error_printf("pipesim: %s: its name gives %d of the 8 fields that describe the input (width, height, bits, "
                   "Bayer order, ISO, exposure, R and B gains) and no exp info text describes it: nothing is "
                   "simulated\n",
                   ctx.inputPath[0] ? ctx.inputPath : fileName ? fileName : "", count > 0 ? count - 1 : 0);
    }
    return kExitInputFailed;
  }

  ctx.width = ctx.imageWidth = to_int(fields[1]);
  ctx.height = ctx.imageHeight = to_int(fields[2]);
  ctx.bitDepth = to_int(fields[3]);
  ctx.bayerPattern = static_cast<uint32_t>(to_int(fields[4]));
  // An ISO field of 100 gives a gain of 100 / 50 = 2.0, and an exposure field of 20 gives 20 /
  // 1000 = 0.02.
  ctx.expGain[0] = static_cast<float>(to_int(fields[5])) / 50.0f;
  ctx.expTime[0] = static_cast<float>(to_int(fields[6])) / 1000.0f;
  ctx.rGain = to_int(fields[7]);
  ctx.bGain = to_int(fields[8]);
  ctx.grGain = optional_field(fields[9], 1024);
  ctx.gbGain = optional_field(fields[10], 1024);
  ctx.dGain = optional_field(fields[11], 1024);
  // Catches a field that is a whole number but zero or negative, which optional_field passes
  // through.
  if (ctx.dGain <= 0) ctx.dGain = 1024;

  // For YUV inputs the depth taken from the fourth part is replaced: "_10b_" in the name gives 10.
  // Without a token the layout is 1 and the depth 8.
  if (ctx.fileFormat == 1) {
    ctx.yuvLayout = find_token(name, kYuvLayoutTokens, 1);
    ctx.bitDepth = find_token(name, kYuvDepthTokens, 8);
  }
  return 0;
}

// Returns 0 both on success and when the text does not exist; expInfoValid tells the two apart. On
// success the file stays open in the context, where parse_exp_info goes on reading it until
// close_exp_info.
int read_file_info(RunContext& ctx) {
  close_exp_info(ctx);
  ctx.expInfoValid = 0;
  FILE* file = std::fopen(ctx.expInfoPath, "r");
  if (!file) {
    console_printf("%s not exist, use default parameters.\n", ctx.expInfoPath);
    return 0;
  }
  ctx.expInfoFile = file;

  LineReader reader(file);
  bool inInit = false;
  bool initEnd = false;
  // Keys before init_start are ignored, and the loop stops right behind init_end, which leaves the
  // position at the frame blocks.
  for (LineResult r; !initEnd && (r = reader.next()) != LineResult::End;) {
    if (r != LineResult::Line) continue;
    char *key, *value;
    if (!split_key_value(reader.text, key, value)) continue;
    if (key_is_exactly(key, "init_start")) {
      inInit = true;
    } else if (std::strstr(key, "init_end")) {
      initEnd = true;
    } else if (inInit) {
      store_init_key(ctx, key, value);
    }
  }

  // The tests run in this order because parse_exp_info reads on from behind the init block. A text
  // without init_end or without a complete first frame block is refused.
  bool ok = initEnd && check_file_info(ctx) == 0 && parse_exp_info(ctx, 0) == 0;
  if (ok) {
    // The trial read has moved past the first block. Going back to the start lets
    // read_frame_set_exposures find frame set 0 again.
    std::rewind(file);
    ok = check_exp_info(ctx) == 0;
  }
  if (!ok) {
    // Closed only after the checks, because description_file names the text in their messages as
    // long as it is open.
    close_exp_info(ctx);
    return 1;
  }
  ctx.expInfoValid = 1;
  return 0;
}

// Reads one frame block from the current position and stops behind its frame_end. A block with a
// different index also ends the call with 0, but leaves the cleared values, whose zero gains
// check_exp_info then refuses.
int parse_exp_info(RunContext& ctx, int frameSet) {
  if (!ctx.expInfoFile) return 1;
  enum { Outside = 0, InBlock = 1, Current = 2, Done = 3 } state = Outside;
  LineReader reader(ctx.expInfoFile);
  for (LineResult r; state != Done && (r = reader.next()) != LineResult::End;) {
    if (r != LineResult::Line) continue;
    char *key, *value;
    if (!split_key_value(reader.text, key, value)) continue;
    if (std::strstr(key, "frame_start")) {
      state = InBlock;
      clear_frame_values(ctx);
    } else if (state == Outside) {
      continue;
    } else if (std::strstr(key, "frame_end")) {
      state = Done;
    } else if (std::strstr(key, "frame_idx")) {
      // Values are stored only after a matching index, so frame_idx has to stand before them in
      // its block.
      if (to_int(value) == frameSet) state = Current;
    } else if (state == Current) {
      store_frame_key(ctx, key, value);
    }
  }
  // A text that ends before frame_end gives 1, even if some values were already stored.
  return state == Done ? 0 : 1;
}

int check_file_info(const RunContext& ctx) {
  // Bounds are inclusive. A bayerPattern of -1 in the text becomes a large number in its cast to
  // unsigned and also falls outside 0..3.
  static const RangeTest kTests[] = {
      {"exp info error width is out of range %f\n", "width", [](const RunContext& c) -> int64_t { return c.width; }, 64, 8192},
      {"exp info error height is out of range %f\n", "height", [](const RunContext& c) -> int64_t { return c.height; }, 54, 8192},
      {"exp info error bitValue is out of range %f\n", "bitValue", [](const RunContext& c) -> int64_t { return c.bitDepth; }, 8, 14},
      {"exp info error fileFmt is out of range %f\n", "fileFmt", [](const RunContext& c) -> int64_t { return c.fileFormat; }, 0, 1},
      {"exp info error bayerPattern is out of range %f\n", "bayerPattern", [](const RunContext& c) -> int64_t { return c.bayerPattern; }, 0, 3},
      {"exp info error hdr_framenum is out of range %f\n", "hdr_framenum", [](const RunContext& c) -> int64_t { return c.hdrFrameCount; }, 1, 3},
  };
  int result = report_out_of_range(kTests, ctx);
  if (ctx.cropX > ctx.imageWidth || ctx.cropY > ctx.imageHeight) {
    console_printf("crop offset is out of img border offx %d offy %x w %x h %x\n", ctx.cropX,
                   static_cast<unsigned>(ctx.cropY), static_cast<unsigned>(ctx.imageWidth),
                   static_cast<unsigned>(ctx.imageHeight));
    result = 1;
  }
  if (ctx.cropWidth < 0 || ctx.cropHeight < 0) {
    console_printf("crop w h is too small, w %x h %x\n", static_cast<unsigned>(ctx.cropWidth),
                   static_cast<unsigned>(ctx.cropHeight));
    result = 1;
  }
  // Summed in 64 bits, so two large values cannot wrap round and pass. With an image 1920 wide,
  // cropX 100 and cropWidth 1900 reach 2000 and are refused; a crop that ends exactly at the
  // border passes.
  if (static_cast<int64_t>(ctx.cropWidth) + ctx.cropX > ctx.imageWidth ||
      static_cast<int64_t>(ctx.cropHeight) + ctx.cropY > ctx.imageHeight) {
    console_printf("crop is out of img border crop w %x offx %d crop y %x offy %x w %x h %x\n",
                   static_cast<unsigned>(ctx.cropWidth), ctx.cropX,
                   static_cast<unsigned>(ctx.cropHeight), static_cast<unsigned>(ctx.cropY),
                   static_cast<unsigned>(ctx.imageWidth), static_cast<unsigned>(ctx.imageHeight));
    result = 1;
  }
  return result;
}

int check_exp_info(const RunContext& ctx) {
  int result = 0;
  // Only the exposures in use are tested, at most the three the arrays are indexed for. The gains
  // below are tested whatever the count.
  const int exposures = ctx.hdrFrameCount < 0 ? 0 : (ctx.hdrFrameCount > 3 ? 3 : ctx.hdrFrameCount);
  for (int k = 0; k < exposures; ++k) {
    char field[32], value[64];
    const float t = ctx.expTime[k];
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(t >= 0.000001f && t <= 10.0f)) {
      console_printf("exp info error exp_time[%d] is out of range %f\n", k, static_cast<double>(t));
      std::snprintf(field, sizeof field, "exp_time[%d]", k);
      std::snprintf(value, sizeof value, "%g", static_cast<double>(t));
      name_the_file(ctx, field, value, "0.000001", "10");
      result = 1;
    }
    const float g = ctx.expGain[k];
    if (!(g >= 0.01f && g <= 8192.0f)) {
      console_printf("exp info error exp_gain[%d] is out of range %f\n", k, static_cast<double>(g));
      std::snprintf(field, sizeof field, "exp_gain[%d]", k);
      std::snprintf(value, sizeof value, "%g", static_cast<double>(g));
      name_the_file(ctx, field, value, "0.01", "8192");
      result = 1;
    }
  }
  static const RangeTest kGains[] = {
      {"exp info error rGain is out of range %f\n", "rGain", [](const RunContext& c) -> int64_t { return c.rGain; }, 512, 8192},
      {"exp info error bGain is out of range %f\n", "bGain", [](const RunContext& c) -> int64_t { return c.bGain; }, 512, 8192},
      {"exp info error gbGain is out of range %f\n", "gbGain", [](const RunContext& c) -> int64_t { return c.gbGain; }, 512, 2048},
      {"exp info error grGain is out of range %f\n", "grGain", [](const RunContext& c) -> int64_t { return c.grGain; }, 512, 2048},
      {"exp info error dGain is out of range %f\n", "dGain", [](const RunContext& c) -> int64_t { return c.dGain; }, 102, 16384},
  };
  if (report_out_of_range(kGains, ctx) != 0) result = 1;
  return result;
}

// Opens the input through a handle of its own, so the read position of the caller's FILE does not
// move. An input that cannot be read at the offset, or a block without the marker, gives 0 and
// changes nothing.
int read_embedded_frame_info(RunContext& ctx, int64_t offset, int exposureIndex, int firstFlag) {
  FILE* file = std::fopen(ctx.inputPath, "rb");
  if (!file) return 0;
  uint8_t bytes[kFrameInfoBytes];
  const bool read = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                    std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
  std::fclose(file);
  if (!read) return 0;

  const FrameInfoBlock block = decode_frame_info(bytes);
  if (!block.marked) return 0;
  // A marked block with a nonzero check word is a failure only while no block has been accepted.
  // Later it gives 0 and the stored values stay.
  if (block.checkWord != 0) return ctx.embeddedInfoValid ? 0 : 1;

  ctx.embeddedInfoValid = 1;
  if (firstFlag) ctx.hdrFrameCount = block.exposures;
  if (exposureIndex >= 0 && exposureIndex < 3) {
    ctx.expTime[exposureIndex] = block.expTime;
    ctx.expGain[exposureIndex] = block.expGain;
  }
  // The gains are shared by the exposures of a set and come from its first block alone.
  if (exposureIndex == 0) {
    ctx.rGain = block.rGain;
    ctx.bGain = block.bGain;
    ctx.grGain = block.grGain;
    ctx.gbGain = block.gbGain;
    ctx.dGain = block.dGain;
  }
  return 0;
}

// The input must stand at the first frame of the set, and it stands there again on return. The
// exp-info text comes first, then embedded blocks, then the prefixes; a single frame with none of
// these keeps the values already in the context.
int read_frame_set_exposures(RunContext& ctx, FILE* input, int frameSet, int64_t frameBytes,
                             int fileFramesPerSet) {
  const int frames = clamp_exposures(fileFramesPerSet);
  int failed = 0;
  if (ctx.expInfoValid) {
    failed = parse_exp_info(ctx, frameSet);
  } else if (ctx.embeddedInfoValid) {
    const int64_t start = ftello(input);
    for (int c = 0; c < frames; ++c) {
      failed |= read_embedded_frame_info(ctx, start + c * frameBytes, c, 0);
    }
  } else if (frames > 1) {
    const off_t start = ftello(input);
    for (int c = 0; c < frames; ++c) {
      uint8_t prefix[8];
      // A frame that cannot be reached or read keeps its earlier exposure values, and the check
      // below decides whether they will do.
      if (fseeko(input, start + static_cast<off_t>(c * frameBytes), SEEK_SET) == 0 &&
          std::fread(prefix, 1, sizeof prefix, input) == sizeof prefix) {
        ctx.expTime[c] = le_float(prefix);
        ctx.expGain[c] = le_float(prefix + 4);
      }
    }
    fseeko(input, start, SEEK_SET);
  }
  // The ranges are checked for every source, including values that were kept from the file name.
  if (failed || check_exp_info(ctx) != 0) {
    console_printf("can't get right exp info\n");
    return kExitInputFailed;
  }
  return 0;
}

// Clearing the pointer makes a repeated call do nothing and sends description_file back to naming
// the input.
void close_exp_info(RunContext& ctx) {
  if (ctx.expInfoFile) {
    std::fclose(ctx.expInfoFile);
    ctx.expInfoFile = nullptr;
  }
}

}  // namespace pipesim
