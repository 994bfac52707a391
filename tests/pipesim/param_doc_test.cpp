// Parameter documents: whole-page parse, fall-back page, last-cell rule and the
// UTF-16 conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "page_writer.h"
#include "pipesim/params/param_doc.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Lookups return null when nothing is found, and building a std::string from null is undefined.
// The marker text turns a failed lookup into an ordinary mismatch.
std::string str(const char* s) { return s ? s : "<null>"; }

std::vector<uint8_t> utf16(const std::u16string& text, bool littleEndian) {
  // The byte-order mark comes first, FF FE or FE FF, because the converter is given no other hint
  // of the order.
  std::vector<uint8_t> out = littleEndian ? std::vector<uint8_t>{0xFF, 0xFE}
                                          : std::vector<uint8_t>{0xFE, 0xFF};
  for (char16_t u : text) {
    // U+4E2D splits into lo 0x2D and hi 0x4E, written as 2D 4E in little-endian order and 4E 2D in
    // big-endian order.
    const uint8_t lo = static_cast<uint8_t>(u), hi = static_cast<uint8_t>(u >> 8);
    out.push_back(littleEndian ? lo : hi);
    out.push_back(littleEndian ? hi : lo);
  }
  return out;
}

// Each char becomes one UTF-16 unit, which is right only for ASCII input; a NUL is carried over as
// a zero unit.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Converts a copy of the bytes; returns the text and its length.
std::string convert(const std::vector<uint8_t>& bytes, size_t* lengthOut = nullptr) {
  size_t length = bytes.size();
  // The block comes from malloc because the converter receives the pointer's address and can hand
  // back a different, larger block; whichever one comes back is released with free below. The
  // extra byte holds the terminator.
  char* text = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(text, bytes.data(), length);
  text[length] = '\0';
  param_doc_to_utf8(nullptr, &text, &length);
  // The length is passed explicitly so that a NUL inside the text does not cut the result short.
  std::string result(text, length);
  std::free(text);
  if (lengthOut) *lengthOut = length;
  return result;
}

// Owns a document for one scope. The destructor closes the contents before deleting the object,
// and it also runs when a failed ASSERT returns early from the test.
struct DocHolder {
  ParamDoc* doc = new ParamDoc();
  ~DocHolder() {
    close_param_doc(doc);
    delete doc;
  }
};

// Has isp_yuv_bits but no isp_yuv_fmt, and a single module row after the header, which leaves gaps
// for the fall-back page to fill.
const std::string kMainPage = html_page(
    html_section("PipeLine", html_register("isp_yuv_bits", "10") +
                                 html_table("pipeline", {{"module", "pipeline_en", "version"},
                                                         {"BLC", "enable", "V1"}}))) +
    // An element after the parameter block is parsed too.
    html_section("LDCH", html_table("LDCH_map_table_path", {{"path", "ldch/map.bin"}}));

// Disagrees with the main page where both have a value (12 against 10 bits, DPC against BLC in row
// 1), so an answer from the wrong page shows. The format, row 2 and the BLC section exist only
// here.
const std::string kFullPage = html_page(
    html_section("PipeLine", html_register("isp_yuv_bits", "12") + html_register("isp_yuv_fmt", "420") +
                                 html_table("pipeline", {{"module", "pipeline_en", "version"},
                                                         {"DPC", "open", "V2"},
                                                         {"CSM", "enable", "V1"}})) +
    html_section("BLC", html_table("black_level", {{"r", "64"}, {"gr", "65"}})));

}  // namespace

TEST(ParamDoc, LookupsPreferTheMainPageAndFallBack) {
  TempDir dir;
  const std::string main = dir.write_text("config.html", kMainPage);
  const std::string full = dir.write_text("config_full.html", kFullPage);
  DocHolder h;
  ConsoleCapture out;
  ASSERT_EQ(open_param_doc(h.doc, main.c_str(), full.c_str(), 1), h.doc);
  EXPECT_EQ(out.text(), "");
  ParamNode* root = h.doc->root;
  EXPECT_EQ(h.doc->with_fallback, 1);
  EXPECT_EQ(str(param_lookup_value(root, "PipeLine", "isp_yuv_bits")), "10");
  EXPECT_EQ(str(param_lookup_value(root, "PipeLine", "isp_yuv_fmt")), "420");  // fall-back
  EXPECT_EQ(str(param_lookup_cell(root, "PipeLine", "pipeline", 1, 0)), "BLC");
  // Row 2 exists only in the fall-back table.
  EXPECT_EQ(str(param_lookup_cell(root, "PipeLine", "pipeline", 2, 0)), "CSM");
  // The main page has no BLC section at all, so the whole path is resolved in the fall-back. This
  // table has no header: row 0 is r and row 1 is gr.
  EXPECT_EQ(str(param_lookup_cell(root, "BLC", "black_level", 1, 1)), "65");
  // A column past the end of an existing row gives its last cell.
  EXPECT_EQ(str(param_lookup_cell(root, "PipeLine", "pipeline", 1, 7)), "V1");
  EXPECT_EQ(str(param_lookup_cell(root, "LDCH", "LDCH_map_table_path", 0, 1)), "ldch/map.bin");
  EXPECT_EQ(param_lookup_value(root, "PipeLine", "nothing"), nullptr);
}

TEST(ParamDoc, SecondDocumentHasNoFallBack) {
  TempDir dir;
  const std::string v2 = dir.write_text("config_v2.html", kMainPage);
  const std::string full = dir.write_text("config_full.html", kFullPage);
  DocHolder h;
  // The fall-back file exists and its path is passed, but the last argument of 0 keeps it from
  // being loaded.
  open_param_doc(h.doc, v2.c_str(), full.c_str(), 0);
  EXPECT_EQ(h.doc->fallback_root, nullptr);
  EXPECT_EQ(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_fmt"), nullptr);
  EXPECT_EQ(str(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_bits")), "10");
}

TEST(ParamDoc, MissingPagesAreReported) {
  TempDir dir;
  {
    DocHolder h;
    ConsoleCapture out;
    open_param_doc(h.doc, dir.file("config.html").c_str(), dir.file("config_full.html").c_str(), 1);
    // Both pages are missing, yet just the main one is reported, by its bare file name; the
    // fall-back message further down carries the full path. Lookups in such a document give null.
    EXPECT_EQ(out.text(), "config.html is not exist\n");
    EXPECT_EQ(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_bits"), nullptr);
    EXPECT_EQ(param_lookup_cell(h.doc->root, "PipeLine", "pipeline", 1, 0), nullptr);
  }
  const std::string main = dir.write_text("config.html", kMainPage);
  DocHolder h;
  ConsoleCapture out;
  const std::string full = dir.file("config_full.html");
  open_param_doc(h.doc, main.c_str(), full.c_str(), 1);
  EXPECT_EQ(out.text(), "user xml " + full + " not find!\n");
  EXPECT_EQ(str(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_bits")), "10");
  EXPECT_EQ(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_fmt"), nullptr);
}

TEST(ParamDoc, Utf16PagesInBothByteOrders) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "little-endian" : "big-endian");
    TempDir dir;
    const std::string main = dir.write_bytes("config.html", utf16(widen(kMainPage), le));
    // The fall-back is written in the opposite byte order to the main page, so the order has to be
    // detected for each page separately.
    const std::string full = dir.write_bytes("config_full.html", utf16(widen(kFullPage), !le));
    DocHolder h;
    open_param_doc(h.doc, main.c_str(), full.c_str(), 1);
    EXPECT_EQ(str(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_bits")), "10");
    EXPECT_EQ(str(param_lookup_value(h.doc->root, "PipeLine", "isp_yuv_fmt")), "420");
    EXPECT_EQ(str(param_lookup_cell(h.doc->root, "PipeLine", "pipeline", 2, 0)), "CSM");
  }
}

// A NUL byte, or a NUL unit of a UTF-16 page, would end the text there: the page is refused
// naming its line, the fall-back page too.
TEST(ParamDoc, NulInAPageIsItsFault) {
  // The first "10" in the page is the value of isp_yuv_bits, so the NUL lands inside an attribute
  // value.
  const std::string withNul = kMainPage.substr(0, kMainPage.find("10")) + '\0' + kMainPage.substr(kMainPage.find("10"));
  const std::string line =
      std::to_string(1 + std::count(kMainPage.begin(), kMainPage.begin() + kMainPage.find("10"), '\n'));
  std::u16string wide = widen(withNul);
  for (bool utf16Page : {false, true}) {
    SCOPED_TRACE(utf16Page ? "UTF-16" : "UTF-8");
    TempDir dir;
    const std::string main = utf16Page ? dir.write_bytes("config.html", utf16(wide, true))
                                       : dir.write_text("config.html", withNul);
    const std::string full = utf16Page ? dir.write_bytes("config_full.html", utf16(wide, false))
                                       : dir.write_text("config_full.html", withNul);
    DocHolder h;
    open_param_doc(h.doc, main.c_str(), full.c_str(), 1);
    // The last argument picks the page: false asks about the main page, true about the fall-back.
    EXPECT_EQ(param_doc_fault(h.doc, main.c_str(), false), "line " + line + ": a NUL byte");
    EXPECT_EQ(param_doc_fault(h.doc, full.c_str(), true), "line " + line + ": a NUL byte");
  }
  TempDir dir;
  const std::string main = dir.write_text("config.html", kMainPage);
  DocHolder h;
  open_param_doc(h.doc, main.c_str(), nullptr, 0);
  EXPECT_EQ(param_doc_fault(h.doc, main.c_str(), false), "");
}

TEST(ParamDocUtf8, UnitsBecomeOneTwoOrThreeBytes) {
  // The units sit on both sides of the size limits: U+07FF is the last to take two bytes and
  // U+0800 the first to take three. The total is 1 + 2 + 3 + 2 + 3 = 11 bytes.
  std::vector<uint8_t> bytes = utf16(u"A\u00E9\u4E2D\u07FF\u0800", true);
  bytes.push_back(0x41);  // a last odd byte is ignored
  size_t length = 0;
  EXPECT_EQ(convert(bytes, &length), "A\xC3\xA9\xE4\xB8\xAD\xDF\xBF\xE0\xA0\x80");
  EXPECT_EQ(length, size_t{11});
  EXPECT_EQ(convert(utf16(u"\u4E2D", false)), "\xE4\xB8\xAD");
}

TEST(ParamDocUtf8, TextOfWideCharactersIsNotOverrun) {
  // Every unit grows from 2 to 3 bytes: writing in place would overtake the input.
  const std::u16string wide(5000, u'\u4E2D');
  const std::string converted = convert(utf16(wide, true));
  // 5000 units of three bytes each make 15000 bytes, from an input of 10002 bytes including the
  // mark.
  ASSERT_EQ(converted.size(), size_t{15000});
  for (size_t i = 0; i < converted.size(); i += 3) {
    ASSERT_EQ(converted.substr(i, 3), "\xE4\xB8\xAD") << i;
  }
}

TEST(ParamDocUtf8, NulUnitStaysInTheTextAndOtherTextsStay) {
  // The expected string needs its length of 5, as a plain literal would end at the NUL.
  EXPECT_EQ(convert(utf16(std::u16string(u"ab") + u'\0' + u"cd", true)), std::string("ab\0cd", 5));
  const std::vector<uint8_t> plain = {'<', 'd', 'i', 'v', '>'};
  EXPECT_EQ(convert(plain), "<div>");
  // A single FF is only half a byte-order mark, so the text is left as it was.
  EXPECT_EQ(convert({0xFF}), "\xFF");
}
