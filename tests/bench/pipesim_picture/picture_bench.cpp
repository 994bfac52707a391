// pipesim_picture_bench: how right a picture the shipped pipesim makes from a
// realistic capture on the default pages.
//
// Renders a 1080p 12-bit RGGB capture of a 24-patch colour chart (fixed seed:
// gradients, fine texture, black level 256, lens-shading fall-off, a
// white-balance offset, shot and read noise), writes it under a name pipesim
// reads (white-balance gains from the neutral row), runs pipesim over the full
// default flow with the default pages behind a config.html that holds only the
// flow and the capture's black level, turns the CONV422 and final 4:2:2 dumps
// back to RGB and prints, per patch and in summary, CIE DE2000 against the chart,
// the L* error, the neutral patches' a*/b* and the chroma spread inside each
// patch, beside a plain reference pipeline computed here (black level, the same
// white balance, OpenCV's bilinear demosaic, identity matrix, the sRGB curve).
// Also the time per frame of the flow (pipesim's own per-module lines) and of
// the reference. Run by hand on a Release build:
//
//   build-rel/tests/bench/pipesim_picture/pipesim_picture_bench [--config FILE]
//       [--pipesim BIN] [--pages DIR] [--frames N] [--iso N] [--keep DIR]
//
// --config runs a config.html of your own (e.g. the shipped example with its
// BLC edited) instead of the generated one; --keep writes the capture, pages,
// console and pictures (PNG) into DIR and leaves them there.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chart_scene.h"
#include "iq_test_paths.h"
#include "stage_timing.h"

namespace fs = std::filesystem;
using namespace chart_scene;

namespace {

// The full default flow, in pipeline order.
const char* const kDefaultFlow[] = {"DPC",   "BLC",     "LSC",  "AWBG",  "BAYER_NR", "VXDM",  "CTK",
                                    "VXGAMMA", "CSM", "CONV422", "Y_NR", "VXCNR",    "VXUVNR", "VXSHARPEN"};

struct Options {
  std::string pipesim = PIPESIM_BIN;
  std::string pages = PIPESIM_DATA_DIR;
  std::string config;  // a config.html of the caller's; empty: generated
  std::string keep;    // folder to keep the files in; empty: a temporary one removed at the end
  int frames = 1;
  int iso = 100;
  double exposure = 0;  // 0: the capture's own
};

bool self_check_delta_e() {
  // Published pairs of the CIE DE2000 test data.
  struct Pair {
    Lab x, y;
    double de;
  };
  const Pair pairs[] = {{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
                        {{50, 0, 0}, {50, -1, 2}, 2.3669},
                        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
                        {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792}};
  for (const Pair& p : pairs) {
    const double got = delta_e2000(p.x, p.y);
    if (std::fabs(got - p.de) > 5e-4) {
      std::fprintf(stderr, "DE2000 self-check failed: %.4f instead of %.4f\n", got, p.de);
      return false;
    }
  }
  return true;
}

// OpenCV's Bayer code for a mosaic with R at (0,0), found by trying: the one
// whose red output comes from the red sites.
int opencv_rggb_code() {
  for (int code : {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerGR2BGR}) {
    cv::Mat m(8, 8, CV_16UC1, cv::Scalar(0));
    for (int y = 0; y < 8; y += 2) {
      for (int x = 0; x < 8; x += 2) m.at<uint16_t>(y, x) = 1000;
    }
    cv::Mat out;
    cv::demosaicing(m, out, code);
    const cv::Vec<uint16_t, 3> px = out.at<cv::Vec<uint16_t, 3>>(4, 4);
    if (px[2] == 1000 && px[0] == 0 && px[1] == 0) return code;
  }
  return -1;
}

// Black level, gains, bilinear demosaic, identity matrix, sRGB curve, 8 bits.
Picture reference_picture(const Capture& cap, int rGain, int bGain, int code) {
  const int w = cap.params.width, h = cap.params.height;
  const double range = std::ldexp(1.0, cap.params.bits) - 1 - cap.params.blackLevel;
  const double gain[3] = {rGain / 1024.0, 1.0, bGain / 1024.0};
  cv::Mat mosaic(h, w, CV_16UC1);
  for (int y = 0; y < h; ++y) {
    uint16_t* row = mosaic.ptr<uint16_t>(y);
    for (int x = 0; x < w; ++x) {
      const int ch = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      const double v = std::max(0, cap.mosaic[static_cast<size_t>(y) * w + x] - cap.params.blackLevel) / range;
      row[x] = static_cast<uint16_t>(std::lround(std::min(1.0, v * gain[ch]) * 65535));
    }
  }
  cv::Mat bgr;
  cv::demosaicing(mosaic, bgr, code);
  std::vector<uint8_t> curve(65536);
  for (int i = 0; i < 65536; ++i) curve[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255 * linear_to_srgb(i / 65535.0)));
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const cv::Vec<uint16_t, 3>* row = bgr.ptr<cv::Vec<uint16_t, 3>>(y);
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &pic.rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = curve[row[x][2]];
      px[1] = curve[row[x][1]];
      px[2] = curve[row[x][0]];
    }
  }
  return pic;
}

std::string html_table(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  std::string s = "<table name=\"" + name + "\" dtype=\"string\">\n<tbody contenteditable=\"true\">\n";
  for (const auto& row : rows) {
    s += "<tr>";
    for (const std::string& c : row) s += "<td>" + c + "</td>";
    s += "</tr>\n";
  }
  return s + "</tbody>\n</table>\n";
}

// The flow with the CONV422 and VXSHARPEN dumps open, and the capture's black level.
std::string generated_config(int blackLevel) {
  std::vector<std::vector<std::string>> flow = {{"module", "pipeline_en", "version", "dbgpng", "dbgyuv"}};
  for (const char* m : kDefaultFlow) {
    const bool dump = std::strcmp(m, "CONV422") == 0 || std::strcmp(m, "VXSHARPEN") == 0;
    flow.push_back({m, "enable", "V1", "close", dump ? "open" : "close"});
  }
  const std::string bl = std::to_string(blackLevel);
  return "<div id=\"isp_parameters\" style=\"display:none;\">\n<div id=\"PipeLine\" name=\"ispmodule\">\n" +
         html_table("pipeline", flow) + "</div>\n<div id=\"BLC\" name=\"ispmodule\">\n" +
         html_table("black_level", {{"R_BLACK_LEVEL", bl}, {"GR_BLACK_LEVEL", bl}, {"GB_BLACK_LEVEL", bl},
                                    {"B_BLACK_LEVEL", bl}}) +
         "</div>\n</div>\n";
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_png(const fs::path& p, const Picture& pic) {
  cv::Mat rgb(pic.height, pic.width, CV_8UC3, const_cast<uint8_t*>(pic.rgb.data())), bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite(p.string(), bgr);
}

struct Score {
  std::string name;
  bool present = false;
  std::array<PatchStats, 24> patches{};
  std::array<double, 24> de{};
  double meanDe = 0, maxDe = 0, meanDl = 0, worstNeutralAb = 0;
};

Score score(const std::string& name, const Picture& pic, const Capture& cap) {
  Score s;
  s.name = name;
  s.present = true;
  for (int p = 0; p < 24; ++p) {
    s.patches[p] = measure_patch(pic, cap.patches[static_cast<size_t>(p)]);
    const Lab ref = reference_lab(p);
    s.de[p] = delta_e2000(ref, s.patches[p].mean);
    s.meanDe += s.de[p] / 24;
    s.maxDe = std::max(s.maxDe, s.de[p]);
    s.meanDl += (s.patches[p].mean.L - ref.L) / 24;
    if (p >= kFirstNeutralPatch) {
      s.worstNeutralAb = std::max({s.worstNeutralAb, std::fabs(s.patches[p].mean.a), std::fabs(s.patches[p].mean.b)});
    }
  }
  return s;
}

// Last frame of a 4:2:2 8-bit dump, as RGB; absent when the dump is missing or short.
bool last_frame(const fs::path& p, int w, int h, Picture* out) {
  const std::vector<uint8_t> bytes = read_file(p);
  const size_t frame = static_cast<size_t>(w) * h * 2;
  if (bytes.size() < frame) return false;
  *out = yuv422sp8_to_rgb(bytes.data() + (bytes.size() / frame - 1) * frame, w, h);
  return true;
}

// Sum of pipesim's "<module>: time = <n>ms" lines per module.
std::map<std::string, long> module_times(const std::string& console) {
  std::map<std::string, long> times;
  std::istringstream in(console);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(": time = ");
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at);
    name.erase(name.find_last_not_of(' ') + 1);
    times[name] += std::atol(line.c_str() + at + 9);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      std::fprintf(stderr, "%s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--pipesim") o.pipesim = v;
    else if (a == "--pages") o.pages = v;
    else if (a == "--config") o.config = v;
    else if (a == "--keep") o.keep = v;
    else if (a == "--frames") o.frames = std::max(1, std::atoi(v));
    else if (a == "--iso") o.iso = std::max(50, std::atoi(v));
    else if (a == "--exposure") o.exposure = std::atof(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!self_check_delta_e()) return 1;
  const int code = opencv_rggb_code();
  if (code < 0) {
    std::fprintf(stderr, "no OpenCV Bayer code matches RGGB\n");
    return 1;
  }
  cv::setNumThreads(1);

  CaptureParams params;
  if (o.exposure > 0) params.exposure = o.exposure;
  const Capture cap = render_capture(params);
  int rGain = 1024, bGain = 1024;
  neutral_gains(cap, &rGain, &bGain);

  Picture ref;
  const double refMs = stage_bench::best_ms([&] { ref = reference_picture(cap, rGain, bGain, code); }, 3);

  const bool keep = !o.keep.empty();
  const fs::path work = keep ? fs::path(o.keep) : fs::temp_directory_path() / ("pipesim_picture_" + std::to_string(getpid()));
  fs::remove_all(work / "result");
  fs::create_directories(work / "cfg");
  const std::string raw = raw_file_name(params, o.iso, rGain, bGain);
  {
    std::ofstream out(work / raw, std::ios::binary);
    for (int f = 0; f < o.frames; ++f) {
      out.write(reinterpret_cast<const char*>(cap.mosaic.data()), static_cast<std::streamsize>(cap.mosaic.size() * 2));
    }
  }
  for (const char* page : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(fs::path(o.pages) / page, work / "cfg" / page, fs::copy_options::overwrite_existing);
  }
  if (o.config.empty()) {
    std::ofstream(work / "cfg/config.html") << generated_config(params.blackLevel);
  } else {
    fs::copy_file(o.config, work / "cfg/config.html", fs::copy_options::overwrite_existing);
  }

  const std::string command = "cd '" + work.string() + "' && '" + o.pipesim + "' '" + raw + "' cfg > console.txt 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const std::vector<uint8_t> consoleBytes = read_file(work / "console.txt");
  const std::string console(consoleBytes.begin(), consoleBytes.end());

  std::vector<Score> scores = {score("reference", ref, cap)};
  Picture conv, full;
  if (last_frame(work / "result" / (raw + "_conv422_422SP_8b.yuv"), params.width, params.height, &conv)) {
    scores.push_back(score("to CONV422", conv, cap));
  }
  if (last_frame(work / "result" / (raw + "_vxsharpen_422SP_8b.yuv"), params.width, params.height, &full)) {
    scores.push_back(score("full flow", full, cap));
  }

  std::printf("capture %dx%d %d-bit RGGB, black level %d, ISO %d, name %s\n", params.width, params.height, params.bits,
              params.blackLevel, o.iso, raw.c_str());
  std::printf("pipesim exit status %d, wall %.0f ms for %d frame(s)\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, wallMs, o.frames);
  std::printf("\n%-14s %22s", "patch", "chart L* a* b*");
  for (const Score& s : scores) std::printf(" | %-10s DE   dL*", s.name.c_str());
  std::printf("\n");
  for (int p = 0; p < 24; ++p) {
    const Lab r = reference_lab(p);
    std::printf("%-14s %6.1f %6.1f %6.1f  ", colour_chart()[static_cast<size_t>(p)].name, r.L, r.a, r.b);
    for (const Score& s : scores) std::printf(" | %10.2f %5.1f", s.de[p], s.patches[p].mean.L - r.L);
    std::printf("\n");
  }
  std::printf("\nneutral a*/b*:");
  for (const Score& s : scores) {
    std::printf("\n  %-10s", s.name.c_str());
    for (int p = kFirstNeutralPatch; p < 24; ++p) std::printf("  %+5.2f/%+5.2f", s.patches[p].mean.a, s.patches[p].mean.b);
  }
  std::printf("\n\nsummary:\n");
  for (const Score& s : scores) {
    double worstRatio = 0;
    int worstPatch = 0;
    for (int p = 0; p < 24; ++p) {
      const double ratio = s.patches[p].chromaStd / std::max(1e-6, scores[0].patches[p].chromaStd);
      if (ratio > worstRatio) {
        worstRatio = ratio;
        worstPatch = p;
      }
    }
    std::printf("  %-10s DE2000 mean %5.2f max %5.2f, mean dL* %+5.2f, neutral |a*|,|b*| max %4.2f, "
                "chroma spread vs reference max %4.2fx (%s)\n",
                s.name.c_str(), s.meanDe, s.maxDe, s.meanDl, s.worstNeutralAb, worstRatio,
                colour_chart()[static_cast<size_t>(worstPatch)].name);
  }
  const Score* fullScore = nullptr;
  for (const Score& s : scores) {
    if (s.name == "full flow") fullScore = &s;
  }
  if (fullScore) {
    double worstRatio = 0;
    for (int p = 0; p < 24; ++p) {
      worstRatio = std::max(worstRatio, fullScore->patches[p].chromaStd / std::max(1e-6, scores[0].patches[p].chromaStd));
    }
    const bool ok = fullScore->meanDe <= scores[0].meanDe + 1.0 && fullScore->maxDe <= 8.0 &&
                    fullScore->worstNeutralAb <= 2.0 && worstRatio <= 1.5;
    std::printf("budget (mean <= reference + 1.0, max <= 8.0, neutral <= 2, spread <= 1.5x): %s\n",
                ok ? "ok" : "OVER");
  } else {
    std::printf("budget: no final dump (see %s)\n", (work / "console.txt").c_str());
  }

  const std::map<std::string, long> times = module_times(console);
  long total = 0;
  std::printf("\ntime per frame (pipesim's per-module clock, single thread):");
  for (const auto& [name, ms] : times) {
    std::printf(" %s %.0f", name.c_str(), ms / double(o.frames));
    total += ms;
  }
  std::printf("\n  flow %.0f ms/frame; reference pipeline %.0f ms/frame (best of 3, one thread)\n",
              total / double(o.frames), refMs);

  if (keep) {
    write_png(work / "reference.png", ref);
    if (!conv.rgb.empty()) write_png(work / "conv422.png", conv);
    if (!full.rgb.empty()) write_png(work / "full.png", full);
    std::printf("files kept in %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return 0;
}
