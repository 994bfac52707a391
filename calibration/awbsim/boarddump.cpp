/*
 * Turns a board dump into a picture: the path gives the kind and the name fields, the geometry
 * gives the number of words, the reader fetches exactly that many, and the image builder unpacks
 * them into pixels. Text dumps go through a tokenizer that keeps its state between chunks, while
 * binary dumps are read in one block and decoded from memory. Failures come back as false with an
 * empty word list, so the result must be checked before an image is built.
 */
#include "calibration/awbsim/boarddump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int awbsim_kind_of_path(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return kAwbSimKindNone;
    const std::string extension = path.substr(dot);
    if (extension == ".raw")
        return kAwbSimKindRaw;
    if (extension == ".vxraw")
        return kAwbSimKindVxraw;
    if (extension == ".dat")
        return kAwbSimKindDat;
    if (extension == ".dat2")
        return kAwbSimKindDat2;
    return kAwbSimKindNone;
}

// R and B are stored without their two low bits, so they return as multiples of 4, at most 4092.
// The word 0x00400401 gives r = 4, g = 1, b = 4.
AwbDumpPixel awbsim_unpack_dump_word(uint32_t word)
{
    AwbDumpPixel pixel;
    pixel.b = uint16_t((word & 0x3FFu) << 2);
    pixel.g = uint16_t((word >> 10) & 0xFFFu);
    pixel.r = uint16_t(((word >> 22) & 0x3FFu) << 2);
    return pixel;
}

namespace {

// Neighbouring separators yield an empty field, so "a__b" gives "a", "", "b" and later positions
// don't shift. An empty name gives one empty field.
std::vector<std::string> fields_of(const std::string &name)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t cut = name.find('_', start);
        fields.push_back(name.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    return fields;
}

// Decimal digits only; anything else, or a value beyond int, reads 0.
int decimal_or_zero(const std::string &text)
{
    // Nine digits reach at most 999999999, which fits an int, so the loop below can't overflow.
    // Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "w" + number with that "w" the field's only one.
bool sized_field(const std::string &field, char letter, int *value)
{
    // On a mismatch *value is left alone. A lone letter is accepted and reads 0.
    if (field.empty() || field[0] != letter || field.find(letter, 1) != std::string::npos)
        return false;
    *value = decimal_or_zero(field.substr(1));
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace

AwbDumpNameFields awbsim_dump_name_fields(const std::string &path)
{
    // The extension isn't cut off: if field 4 ends the name it reads "ds1.dat", which matches none
    // of the names awbsim_dump_geometry compares with.
    const size_t slash = path.find_last_of('/');
    const std::vector<std::string> fields = fields_of(slash == std::string::npos ? path : path.substr(slash + 1));
    AwbDumpNameFields result;
    if (fields.size() > 2)
        result.hasWidth = sized_field(fields[2], 'w', &result.width);
    if (fields.size() > 3)
        result.hasHeight = sized_field(fields[3], 'h', &result.height);
    if (fields.size() > 4)
        result.downscale = fields[4];
    return result;
}

// A recognised name field wins over the register, and the size limit then doesn't apply. Under
// Generation2 "ds2" falls through to the register. With no name field, windSize 0 and 2688 x 1520,
// the step 4 is raised to 8, giving 336 columns and 190 rows.
AwbDumpGeometry awbsim_dump_geometry(const std::string &downscaleField, AwbDumpRule rule, uint32_t windSize,
                                     uint32_t hSize, uint32_t vSize)
{
    AwbDumpGeometry g;
    if (downscaleField == "ds0") {
        g.dx = g.dy = 4;
    } else if (downscaleField == "ds1") {
        g.dx = g.dy = 8;
    } else if (downscaleField == "ds2" && rule == AwbDumpRule::Full) {
        g.dx = 16;
        g.dy = 8;
    } else {
        if (windSize == 0)
            g.dx = g.dy = 4;
        else if (windSize == 2 && rule == AwbDumpRule::Full) {
            g.dx = 16;
            g.dy = 8;
        } else
            g.dx = g.dy = 8;
        // This comes after the register's choice because it overrides 16 x 8 as well as 4 x 4.
        if (hSize > 2560 || vSize > 2560)
            g.dx = g.dy = 8;
    }
    // The division rounds down, so a partial column or row at the edge is dropped.
    g.cols = int(hSize / uint32_t(g.dx));
    g.rows = int(vSize / uint32_t(g.dy));
    return g;
}

AwbDatTokenizer::AwbDatTokenizer(size_t wanted) : m_wanted(wanted)
{
    // The count comes from outside input: grow with what the data holds.
    m_words.reserve(std::min<size_t>(wanted, size_t(1) << 16));
}

bool AwbDatTokenizer::closeToken()
{
    // The digit count, not the value, tells a token from a run of blanks: "0" is a word, two
    // spaces are not.
    if (m_digits > 0 && !full())
        m_words.push_back(m_value);
    m_value = 0;
    m_digits = 0;
    return true;
}

bool AwbDatTokenizer::feed(const char *data, size_t size)
{
    // Once enough words are closed, the remaining bytes aren't looked at, so bad text behind them
    // doesn't cause a refusal.
    for (size_t i = 0; i < size && !m_badToken && !full(); ++i) {
        const char c = data[i];
        if (is_blank(c)) {
            closeToken();
            continue;
        }
        const int digit = hex_digit(c);
        if (digit < 0 || m_digits == 8) {
            m_badToken = true;
            break;
        }
        // Value and digit count live in members, so a token may be split between calls: "12" then
        // "34" gives 0x1234.
        m_value = (m_value << 4) | uint32_t(digit);
        ++m_digits;
    }
    return !m_badToken;
}

bool AwbDatTokenizer::finish()
{
    // The last token may end with the data, with no blank behind it to close it.
    if (!m_badToken)
        closeToken();
    return !m_badToken && full();
}

bool awbsim_decode_dump(const char *data, size_t size, int kind, size_t count, std::vector<uint32_t> *words)
{
    words->clear();
    if (kind == kAwbSimKindDat2) {
        // Dividing the size avoids overflow in count * 4. Ten bytes hold two words, and the odd
        // two are ignored.
        if (count > size / 4)
            return false;
        words->resize(count);
        for (size_t i = 0; i < count; ++i) {
            // Unsigned bytes keep values from 0x80 up from being sign-extended, and the shifts
            // make the result independent of the host's byte order.
            const auto *b = reinterpret_cast<const unsigned char *>(data + 4 * i);
            (*words)[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        }
        return true;
    }
    if (kind != kAwbSimKindDat)
        return false;
    AwbDatTokenizer tokens(count);
    // The result can be ignored here because finish() reports a bad token too.
    tokens.feed(data, size);
    if (!tokens.finish())
        return false;
    *words = tokens.words();
    return true;
}

bool awbsim_read_dump_file(const std::string &path, int kind, size_t count, std::vector<uint32_t> *words)
{
    words->clear();
    if (kind != kAwbSimKindDat && kind != kAwbSimKindDat2)
        return false;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = false;
    if (kind == kAwbSimKindDat2) {
        // A file too short for the geometry is refused before its words are allocated.
        if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < 0 || size_t(std::ftell(file)) / 4 < count ||
            std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return false;
        }
        std::vector<char> bytes(count * 4);
        // A short read needs no check of its own: the decoder gets the real byte count and refuses
        // it.
        const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
        ok = awbsim_decode_dump(bytes.data(), got, kind, count, words);
    } else {
        AwbDatTokenizer tokens(count);
        char chunk[65536];
        bool good = true;
        while (good && !tokens.full()) {
            const size_t got = std::fread(chunk, 1, sizeof chunk, file);
            // Zero means end of file or a read error; finish() then decides by the number of words
            // collected.
            if (got == 0)
                break;
            good = tokens.feed(chunk, got);
        }
        ok = tokens.finish();
        if (ok)
            *words = tokens.words();
    }
    std::fclose(file);
    if (!ok)
        words->clear();
    return ok;
}

cv::Mat awbsim_dump_image(const std::vector<uint32_t> &words, int rows, int cols)
{
    cv::Mat image(rows, cols, CV_16UC3, cv::Scalar::all(0));
    // Missing words leave black pixels and surplus words are dropped. With zero columns the count
    // is 0, so the divisions below never run.
    const size_t count = std::min(words.size(), size_t(rows) * size_t(cols));
    for (size_t i = 0; i < count; ++i) {
        const AwbDumpPixel pixel = awbsim_unpack_dump_word(words[i]);
        uint16_t *out = image.ptr<uint16_t>(int(i / size_t(cols))) + 3 * (i % size_t(cols));
        out[0] = pixel.b;
        out[1] = pixel.g;
        out[2] = pixel.r;
    }
    return image;
}
