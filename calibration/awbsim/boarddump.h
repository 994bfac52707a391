#pragma once
// Board RGB dumps: the downscaled picture of the board's raw AWB statistics window, one 32-bit
// word per pixel (R/4 in bits 31..22, G in 21..10, B/4 in 9..0, 12-bit values), row-major. Two
// encodings told apart by the extension: ".dat" text (eight hex digits a line) and ".dat2"
// binary (little-endian words, no header). The file name carries the model's image size and the
// downscale in its "_"-separated fields 2 ("w<width>"), 3 ("h<height>") and 4 ("ds0"/"ds1"/"ds2").
//
// Everything here reads outside input (a file the board chose, or one the user picked): a file
// with fewer words than its geometry, or a ".dat" token that is not a word, is refused; words
// past the geometry are ignored.

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Image kinds of the AWB simulation window.
enum AwbSimImageKind
{
    kAwbSimKindNone = -1,
    kAwbSimKindRaw = 0,
    kAwbSimKindVxraw = 1,
    kAwbSimKindDat = 2,
    kAwbSimKindDat2 = 3,
};

// The kind of an extension (the text from the path's last "." on, compared exactly), or
// kAwbSimKindNone.
int awbsim_kind_of_path(const std::string &path);

struct AwbDumpPixel
{
    uint16_t r, g, b;
};
AwbDumpPixel awbsim_unpack_dump_word(uint32_t word);

// Downscale rules: generation 2 knows "ds0" and "ds1" only; the full rule also "ds2" and the
// register's 16 x 8.
enum class AwbDumpRule
{
    Generation2,
    Full,
};

struct AwbDumpNameFields
{
    bool hasWidth = false; // field 2 is "w" + number (a number that does not parse reads 0)
    int width = 0;
    bool hasHeight = false;
    int height = 0;
    std::string downscale; // field 4 as it stands ("" when absent)
};

// Fields of the file name (the part after the last "/"), empty fields counted.
AwbDumpNameFields awbsim_dump_name_fields(const std::string &path);

struct AwbDumpGeometry
{
    int dx = 8;
    int dy = 8;
    int cols = 0;
    int rows = 0;
};

// dx, dy from the name's downscale field under the rule, else from the register (with the
// 2560 limit); cols = hSize / dx, rows = vSize / dy.
AwbDumpGeometry awbsim_dump_geometry(const std::string &downscaleField, AwbDumpRule rule, uint32_t windSize,
                                     uint32_t hSize, uint32_t vSize);

// Incremental ".dat" reader: whitespace-separated tokens of 1 to 8 hex digits.
class AwbDatTokenizer
{
public:
    explicit AwbDatTokenizer(size_t wanted);
    // Feeds bytes; false once a token is not a word. Stops collecting at `wanted` words.
    bool feed(const char *data, size_t size);
    // Closes the last token; true when `wanted` words were read and no bad token was met.
    bool finish();
    const std::vector<uint32_t> &words() const { return m_words; }
    bool full() const { return m_words.size() >= m_wanted; }

private:
    bool closeToken();
    size_t m_wanted;
    std::vector<uint32_t> m_words;
    uint32_t m_value = 0;
    int m_digits = 0;
    bool m_badToken = false;
};

// Words of a dump held in memory: kind kAwbSimKindDat or kAwbSimKindDat2. False when fewer
// than `count` words (or a bad ".dat" token) are found; extra words are ignored.
bool awbsim_decode_dump(const char *data, size_t size, int kind, size_t count, std::vector<uint32_t> *words);
// The same from a file, reading no more than the words it needs.
bool awbsim_read_dump_file(const std::string &path, int kind, size_t count, std::vector<uint32_t> *words);

// rows x cols words into a new rows x cols image of three 16-bit channels B, G, R.
cv::Mat awbsim_dump_image(const std::vector<uint32_t> &words, int rows, int cols);
