// Times detect_chessboards on seeded chessboard renders against its reference, the 24
// cv::filter2D passes of the detector's template set (same kernels, anchor and border) on the
// same float picture, both on one thread, candidate and reference in turn; prints the medians,
// their ratio against the budget of 3, and the time of the two stages. Then the accuracy
// against the known corners per condition: boards found, boards whose corners come in another
// order than the board's own, mean and 95th-percentile distance of each corner to its known
// one, and every miss with its reason.
// Usage: chessboard_bench [runs] [renders] [--accuracy-only]   (defaults 7 and 3)
#include "board_grids.h"
#include "chessboard_render.h"
#include "corner_candidates.h"
#include "detectPoint_app.h"
#include "stage_timing.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kBudget = 3.0;

// conditions() fills this by position, so the order of the fields matters. Trailing fields left
// out there keep the defaults given here.
struct Condition
{
    std::string name;
    fectest::Lens lens;
    double blur = 0.0;
    double noise = 0.0;
    int jpeg = 0;
    double tilt = 20.0;
};

const char *lensName(fectest::Lens lens)
{
    switch (lens) {
    case fectest::Lens::Pinhole: return "pinhole";
    case fectest::Lens::Fisheye: return "fisheye";
    default: return "strong";
    }
}

// Eight conditions for each of three lenses, 24 in all. Each one changes a single setting from the
// clean case, except blur2+noise8, which combines two.
std::vector<Condition> conditions()
{
    std::vector<Condition> out;
    for (fectest::Lens lens : {fectest::Lens::Pinhole, fectest::Lens::Fisheye, fectest::Lens::StrongFisheye}) {
        const std::string l = lensName(lens);
        out.push_back({l + " clean", lens});
        out.push_back({l + " blur1", lens, 1.0});
        out.push_back({l + " blur2", lens, 2.0});
        out.push_back({l + " noise3", lens, 0.0, 3.0});
        out.push_back({l + " noise8", lens, 0.0, 8.0});
        out.push_back({l + " blur2+noise8", lens, 2.0, 8.0});
        out.push_back({l + " jpeg75", lens, 0.0, 0.0, 75});
        out.push_back({l + " tilt40", lens, 0.0, 0.0, 0, 40.0});
    }
    return out;
}

// steady_clock never steps back, so an adjustment of the system time cannot distort a measurement.
double elapsedMs(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy and returns the upper middle value for an even count, or 0 for an empty list.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile95(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Nearest-rank percentile: the smallest value that at least 95 % of the samples do not exceed.
    // With 88 samples, ceil(83.6) = 84 gives index 83; with 10, ceil(9.5) gives index 9, the
    // largest.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * v.size())) - 1)];
}

// The float picture the detector's template passes run on.
cv::Mat normalisedPicture(const cv::Mat &bgr)
{
    // Grey, then a 9 x 9 Gaussian blur, then a stretch of the darkest and brightest values to 0
    // and 1 as 32-bit floats. The main loop does this before timing, so the reference is charged
    // for the filter passes alone.
    cv::Mat grey;
    cv::Mat blurred;
    cv::Mat normalised;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, blurred, cv::Size(9, 9), 1.5, 1.5, cv::BORDER_REFLECT_101);
    cv::normalize(blurred, normalised, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);
    return normalised;
}

void referencePasses(const chessboard::CornerTemplateSet &set, const cv::Mat &picture, cv::Mat &out)
{
    for (const chessboard::CornerTemplate &k : set.mirroredKernels) {
        for (const cv::Mat *kernel : {&k.a1, &k.a2, &k.b1, &k.b2}) {
            // filter2D computes a correlation, so a mirrored kernel yields a convolution only when
            // the anchor is mirrored as well. A width of 9 gives 9 - 4 - 1 = 4, the centre; a
            // width of 8 gives 3, where the default anchor would be 4.
            const cv::Point anchor(kernel->cols - kernel->cols / 2 - 1, kernel->rows - kernel->rows / 2 - 1);
            // Depth -1 keeps the float type of the picture. Each pass overwrites the last one's
            // result, so only the first has to allocate the output.
            cv::filter2D(picture, out, -1, *kernel, anchor, 0, cv::BORDER_CONSTANT);
        }
    }
}

// Totals over every render of one condition. Boards found in another order are listed in misses
// too, although they count as found.
struct Accuracy
{
    int boards = 0;
    int found = 0;
    int reordered = 0;           // found, but not in the rendered board's own order
    std::vector<double> errors;  // each found corner to the nearest known corner
    std::vector<std::string> misses;
};

// Each detected board against the rendered board with the nearest first corner: every corner's
// distance to the nearest known corner of that board, and whether the order is the board's own.
// A failed detection is named with the sizes of the grids that grew.
void measure(const fectest::Rendering &r, const fectest::RenderOptions &o, Accuracy &acc, const std::string &tag)
{
    const int points = o.horizontal * o.vertical;
    std::vector<double> buffer(2 * static_cast<std::size_t>(points) * o.boards, 0.0);
    // Starts at a value other than 1, so a detector that left it untouched would be counted as a
    // failure.
    int result = -2;
    chessboard::detect_chessboards(r.image, o.horizontal, o.vertical, o.boards, buffer.data(), &result);
    acc.boards += o.boards;
    // A render counts as a whole: with 4 boards asked for, any result other than 1 adds 4 to
    // boards and none to found, and no corner errors are recorded.
    if (result != 1) {
        chessboard::CornerCandidates corners;
        std::vector<chessboard::BoardGrid> grids;
        // Built on the first miss only, then reused for later ones, since the templates do not
        // depend on the picture.
        static const chessboard::CornerTemplateSet set = chessboard::make_template_set();
        // The two stages are run again separately because the detector's result code does not tell
        // how far it got. The candidate count and grid sizes show which stage fell short.
        chessboard::detect_corner_candidates(set, r.image, corners, 0.01f, true);
        chessboard::recover_boards(corners, grids, 0.6f);
        std::string sizes;
        for (const chessboard::BoardGrid &g : grids)
            sizes += " " + std::to_string(g.rows) + "x" + std::to_string(g.cols);
        acc.misses.push_back(tag + ": result " + std::to_string(result) + ", " + std::to_string(corners.size()) +
                             " candidates, grids" + (sizes.empty() ? " none" : sizes));
        return;
    }
    acc.found += o.boards;
    for (int b = 0; b < o.boards; ++b) {
        // Boards lie one after another as x, y pairs. With 11 x 8 corners a board takes 176
        // doubles, so board 2 starts at index 352.
        const double *got = buffer.data() + 2 * static_cast<std::size_t>(points) * b;
        // The detected first corner is compared with every known corner of every board, not just
        // with their first ones, so a board whose corners come in another order is still matched
        // to the right rendering.
        int best = 0;
        double bestDistance = 1e300;
        for (int k = 0; k < o.boards; ++k) {
            for (const cv::Point2d &p : r.corners[k]) {
                const double d = std::hypot(p.x - got[0], p.y - got[1]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        const std::vector<double> expected = fectest::bufferLayout(r.corners[best], o.horizontal, o.vertical);
        bool inOrder = true;
        // Two separate checks per corner. The error is the distance to the nearest known corner,
        // so a different order does not inflate it; the order holds only if each corner lies
        // within 1 pixel of the known corner at the same index.
        for (int k = 0; k < points; ++k) {
            double nearest = 1e300;
            for (const cv::Point2d &p : r.corners[best])
                nearest = std::min(nearest, std::hypot(p.x - got[2 * k], p.y - got[2 * k + 1]));
            acc.errors.push_back(nearest);
            inOrder = inOrder && std::hypot(expected[2 * k] - got[2 * k], expected[2 * k + 1] - got[2 * k + 1]) < 1.0;
        }
        if (!inOrder) {
            ++acc.reordered;
            acc.misses.push_back(tag + " board " + std::to_string(b) + ": corners found, order differs from the board's");
        }
    }
}

fectest::RenderOptions optionsFor(const Condition &c, cv::Size size, int boards, int seed)
{
    fectest::RenderOptions o;
    o.width = size.width;
    o.height = size.height;
    o.lens = c.lens;
    o.boards = boards;
    o.blur = c.blur;
    o.noise = c.noise;
    o.jpegQuality = c.jpeg;
    o.tiltDegrees = c.tilt;
    // The spin follows from the seed, 11 degrees for seed 1 and 25 for seed 3, so all conditions
    // see the same set of rotations and can be compared.
    o.spinDegrees = 4.0 + 7.0 * seed;
    o.seed = static_cast<std::uint32_t>(seed);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int renders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The flag is recognised only as the third argument, so both numbers have to be given before
    // it.
    const bool timing = !(argc > 3 && std::string(argv[3]) == "--accuracy-only");
    // Limits OpenCV to one thread for candidate and reference alike, so the ratio does not depend
    // on the number of cores.
    cv::setNumThreads(1);
    const chessboard::CornerTemplateSet set = chessboard::make_template_set();

    if (timing)
        std::printf("timing: 4 boards of 11 x 8, median of %d runs, one thread\n", runs);
    for (cv::Size size : {cv::Size(1280, 720), cv::Size(1920, 1080)}) {
        if (!timing)
            break;
        for (const Condition &c : conditions()) {
            // One fixed render per size and condition, with 4 boards and seed 1, made outside the
            // timing and shared by all runs.
            const fectest::Rendering r = fectest::renderChessboards(optionsFor(c, size, 4, 1));
            const cv::Mat picture = normalisedPicture(r.image);
            cv::Mat grey;
            // Used by the separate corner-stage timing only. As the conversion is done beforehand,
            // the printed corner stage time does not contain it.
            cv::cvtColor(r.image, grey, cv::COLOR_BGR2GRAY);
            std::vector<double> candidate, reference, corners, grids;
            // Two coordinates for each of the 88 corners of 4 boards, 704 doubles.
            std::vector<double> buffer(2 * 88 * 4);
            for (int run = 0; run <= runs; ++run) {
                int result = 0;
                // A new, empty Mat in each run, so every reference time includes allocating the
                // output once.
                cv::Mat out;
                const double a = elapsedMs([&] { chessboard::detect_chessboards(r.image, 11, 8, 4, buffer.data(), &result); });
                const double b = elapsedMs([&] { referencePasses(set, picture, out); });
                chessboard::CornerCandidates found;
                std::vector<chessboard::BoardGrid> boards;
                // The grid stage consumes the candidates found here, so the order of the two calls
                // is fixed. Both run apart from the full detection timed above, so their medians
                // need not add up to its median.
                const double s1 = elapsedMs([&] { chessboard::detect_corner_candidates(set, grey, found, 0.01f, true); });
                const double s2 = elapsedMs([&] { chessboard::recover_boards(found, boards, 0.6f); });
                // The first round only warms up and is dropped, as the loop runs once more than
                // asked for.
                if (run > 0) {
                    candidate.push_back(a);
                    reference.push_back(b);
                    corners.push_back(s1);
                    grids.push_back(s2);
                }
            }
            const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + " " + c.name;
            stage_bench::print_line(name, median(candidate), "24 filter2D", median(reference), kBudget);
            std::printf("    corner stage %.1f ms, grid stage %.1f ms\n", median(corners), median(grids));
        }
    }

    std::printf("\naccuracy: %d renders of 1 board and %d of 4 boards per condition\n", renders, renders);
    for (cv::Size size : {cv::Size(1280, 720), cv::Size(1920, 1080)}) {
        for (const Condition &c : conditions()) {
            // A new tally per size and condition. Each seed contributes one render of 1 board and
            // one of 4, so the default 3 seeds give 15 boards.
            Accuracy acc;
            for (int seed = 1; seed <= renders; ++seed) {
                for (int boards : {1, 4}) {
                    const fectest::RenderOptions o = optionsFor(c, size, boards, seed);
                    const fectest::Rendering r = fectest::renderChessboards(o);
                    measure(r, o, acc, "seed " + std::to_string(seed) + " boards " + std::to_string(boards));
                }
            }
            double mean = 0.0;
            for (double e : acc.errors)
                mean += e;
            // Only boards from successful detections contribute errors. With none found, the mean,
            // percentile and maximum all print as 0, which then means no data and has to be read
            // beside the found count.
            mean = acc.errors.empty() ? 0.0 : mean / acc.errors.size();
            std::printf("%dx%d %-20s found %2d/%2d (%d reordered)  mean %.4f px  p95 %.4f px  max %.4f px\n",
                        size.width, size.height, c.name.c_str(), acc.found, acc.boards, acc.reordered, mean,
                        percentile95(acc.errors),
                        acc.errors.empty() ? 0.0 : *std::max_element(acc.errors.begin(), acc.errors.end()));
            for (const std::string &miss : acc.misses)
                std::printf("    miss: %s\n", miss.c_str());
        }
    }
    return 0;
}
