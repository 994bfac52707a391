// Synthetic fisheye calibration: timings, fit counts and accuracy.
//   lensfit_bench                1920x1080, 10 boards x 88 points, sigma 0.3: the median of 5 calls with
//                                1 thread, with the default thread count and of OpenCV's omnidir calibration
//                                on the same points with its usual stop (200 iterations or a relative change
//                                of 1e-8), taken in turns (transcript of the first call on stdout); exit 1 on
//                                an accuracy miss, when the lensfit calls differ in any output, or when lensfit
//                                with the default threads takes longer than omnidir or ends more than 1 %
//                                above omnidir's reprojection error
//   lensfit_bench --sweep        3/5/10/20 boards x sigma 0.1/0.3/0.5 x seeds; exit 1 on an accuracy miss
//   lensfit_bench --inline       time of one batch of n point projections (projectAll, as the intrinsic
//                                cost makes them) on the calling thread and shared with the default
//                                thread count: sharing pays from the n where the second is smaller
//   --no-shortcut                solve every polynomial fit with the QP solver
//   --boards N --sigma S --seed K   change the data set
//   --runs N                     calls per thread count (default 5)
//   --busy N                     N busy loops on the CPUs the benchmark may use while it measures
#include "calibration.h"
#include "lensfit/lensfit.h"
#include "polynomial_fit.h"
#include "synthetic_fisheye.h"
#include "thread_pool.h"

#include <opencv2/ccalib/omnidir.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lensfit;
using namespace lensfit_test;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so the result is non-negative as long as b was read after a.
double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Measurements and scores of one lensfit call, filled by runOnce. The status starts as failed, so
// accurate() is false for a result that was never filled.
struct RunResult {
    int boards = 0;
    int points = 0;
    double sigma = 0.0;
    std::uint32_t seed = 0;
    int status = LENSFIT_FAILED;
    double error = 0.0;
    // Leaves the affine part (c, d, e) out, in contrast to modelRmsToTruth, which applies it.
    // accurate() judges by this value.
    double rmsToTruth = 0.0;
    // Runs from the start of the call to the first pose step, so it includes building the model.
    double centreSeconds = 0.0;
    // One entry per error evaluation, measured from the start of the latest pose step to the end
    // of that evaluation.
    std::vector<double> iterationSeconds;
    double poseSeconds = 0.0;
    double intrinsicSeconds = 0.0;
    double totalSeconds = 0.0;
    long fits = 0;
    long qpFits = 0;
    bool centreInside = false;
    double centreDistance = 0.0;
    // |a_k - true a_k| / |true a_k| for a0, a2, a3, a4.
    std::array<double, 4> coefficientErrors{};
    // Kept whole so that sideBySide can compare calls bit by bit.
    CalibrationOutputs outputs{};

    // The whole output model (centre, polynomial and affine part) against the points it
    // was fitted to and against the noise-free points.
    double modelRmsToPoints = 0.0;
    double modelRmsToTruth = 0.0;

    // error is a sum over the points in px^2; with 10 boards x 88 points it is divided by 880.
    // Neither count may be zero.
    double errorPerPoint() const { return error / (boards * points); }
    // Noise of sigma in both row and column gives an expected squared distance of 2 * sigma^2 per
    // point; the factor 1.4 leaves 40 % above that. For sigma 0.3 this is 1.4 * 0.18 = 0.252 px^2.
    double noiseFloorLimit() const { return 1.4 * 2.0 * sigma * sigma; }
    double rmsLimit() const
    {
        // Without noise the scaled limit below would shrink to its constant 0.02 px, so a fixed
        // limit applies instead.
        if (sigma == 0.0)
            return 0.03;
        // More data averages the noise better, so a large set gets the tighter limit, and it needs
        // both counts to qualify. At sigma 0.3, 10 boards x 88 points may miss by 0.6 * 0.3 + 0.02
        // = 0.20 px, while 5 boards may miss by 1.2 * 0.3 + 0.02 = 0.38 px.
        const bool many = boards >= 10 && points >= 88;
        return (many ? 0.6 : 1.2) * sigma + 0.02;
    }
    bool accurate() const
    {
        // At sigma 0 the noise floor limit is 0, which rounding alone would exceed, so that test
        // is skipped. A NaN RMS compares false and counts as a miss.
        return status == LENSFIT_OK && centreInside && (sigma == 0.0 || errorPerPoint() <= noiseFloorLimit())
            && rmsToTruth <= rmsLimit();
    }
};

// Projects the board points with the fitted poses and polynomial and compares them with the
// noise-free pixels, so it shows how near the fit came to the true camera and not how well it
// follows the noise.
double rmsToTruth(const FisheyeModel &model, const SyntheticData &data)
{
    double sum = 0.0;
    for (int b = 0; b < model.boardCount(); ++b) {
        for (int k = 0; k < model.pointCount(); ++k) {
            const Eigen::Vector2d uv = worldToImage(
                model.coefficients, boardPointInCamera(model.extrinsics[b], model.boardX[k], model.boardY[k]));
            // Pixels are stored as (row, column): the first projected component belongs to cy and
            // the second to cx.
            sum += (Eigen::Vector2d(model.cy + uv.x(), model.cx + uv.y()) - data.exactPixels[b][k]).squaredNorm();
        }
    }
    // Divides by the number of points, not of coordinates, so the result is a distance in the
    // plane and compares with sigma * sqrt(2), not with sigma.
    return std::sqrt(sum / (model.boardCount() * model.pointCount()));
}

// RMS pixel distance of the output model's projections (row = c*u + d*v + cy,
// column = e*u + v + cx) from `pixels` (row, column).
double modelRms(const FisheyeModel &model, const std::vector<std::vector<Eigen::Vector2d>> &pixels)
{
    double sum = 0.0;
    for (int b = 0; b < model.boardCount(); ++b) {
        for (int k = 0; k < model.pointCount(); ++k) {
            const Eigen::Vector2d uv = worldToImage(
                model.coefficients, boardPointInCamera(model.extrinsics[b], model.boardX[k], model.boardY[k]));
            // With c = 1 and d = e = 0 this is the same pixel that rmsToTruth uses.
            const Eigen::Vector2d pixel(model.c * uv.x() + model.d * uv.y() + model.cy,
                                        model.e * uv.x() + uv.y() + model.cx);
            sum += (pixel - pixels[b][k]).squaredNorm();
        }
    }
    return std::sqrt(sum / (model.boardCount() * model.pointCount()));
}

// OpenCV's omnidir (Mei's unified model) fitted to the same points.
struct ReferenceResult {
    // Covers the calibrate call alone, without converting the points or scoring the result.
    double seconds = 0.0;
    double rmsToPoints = 0.0; // what the fit minimises, as for lensfit
    double rmsToTruth = 0.0;
    // omnidir may drop boards it cannot initialise. Both RMS values are taken over the boards it
    // kept.
    int boardsUsed = 0;
};

// omnidir's usual stop: 200 iterations or a relative change of the parameters below 1e-8.
const cv::TermCriteria kOmnidirUsualStop(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-8);

// Converts the data to OpenCV's layout, times the calibration, then projects the points through
// the fitted model to get RMS values comparable with those of modelRms.
ReferenceResult runOmnidir(const SyntheticData &data, const cv::TermCriteria &criteria)
{
    const int points = data.pointsPerBoard();
    std::vector<cv::Mat> objectPoints;
    std::vector<cv::Mat> imagePoints;
    for (int b = 0; b < data.boardCount(); ++b) {
        // One row of points with the coordinates as channels, in double precision, which is the
        // form omnidir takes per board.
        cv::Mat object(1, points, CV_64FC3);
        cv::Mat image(1, points, CV_64FC2);
        for (int k = 0; k < points; ++k) {
            const Eigen::Vector3d &p = data.boardPoints[k];
            object.at<cv::Vec3d>(k) = {p.x(), p.y(), p.z()};
            image.at<cv::Vec2d>(k) = {data.noisyPixels[b][k].y(), data.noisyPixels[b][k].x()}; // column, row
        }
        objectPoints.push_back(object);
        imagePoints.push_back(image);
    }
    cv::Mat K, xi, D, used;
    std::vector<cv::Mat> rotations, translations;
    ReferenceResult r;
    const Clock::time_point start = Clock::now();
    // Flags of 0 leave every parameter free. The last argument receives the indices of the boards
    // that were really used.
    cv::omnidir::calibrate(objectPoints, imagePoints, cv::Size(data.camera.width, data.camera.height), K, xi, D,
                           rotations, translations, 0, criteria, used);
    r.seconds = seconds(start, Clock::now());
    r.boardsUsed = static_cast<int>(used.total());

    double toPoints = 0.0;
    double toTruth = 0.0;
    for (int j = 0; j < r.boardsUsed; ++j) {
        // rotations and translations are indexed by position among the used boards, the point
        // lists by original board. If boards 0, 2 and 3 were used, pose 1 belongs to board 2, and
        // mixing the two indices would score a board with another's pose.
        const int b = used.at<int>(j);
        cv::Mat projected;
        cv::omnidir::projectPoints(objectPoints[b], projected, rotations[j], translations[j], K, xi.at<double>(0), D);
        for (int k = 0; k < points; ++k) {
            const cv::Vec2d p = projected.at<cv::Vec2d>(k);
            const cv::Vec2d observed = imagePoints[b].at<cv::Vec2d>(k);
            const Eigen::Vector2d &exact = data.exactPixels[b][k];
            toPoints += (p - observed).dot(p - observed);
            // The projection is (column, row) but the exact pixel is (row, column), hence the
            // crossed components.
            toTruth += std::pow(p[0] - exact.y(), 2) + std::pow(p[1] - exact.x(), 2);
        }
    }
    // With no board used the sums are zero, and dividing by 1 gives 0 instead of NaN.
    const int n = std::max(1, r.boardsUsed * points);
    r.rmsToPoints = std::sqrt(toPoints / n);
    r.rmsToTruth = std::sqrt(toTruth / n);
    return r;
}

// Redirects standard output to /dev/null while alive.
class SilencedStdout {
public:
    // Works on the file descriptor, so it catches output of the library as well as of this
    // program. Text already buffered is flushed first, otherwise it would be written later and end
    // up in /dev/null.
    SilencedStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        // After dup2 the standard descriptor refers to /dev/null by itself, so the extra
        // descriptor can be closed.
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    // Flushes before switching back, so that text buffered during the silence goes to /dev/null
    // and does not appear on the restored output.
    ~SilencedStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    // Duplicate of the original standard output, owned by this object and closed after it has been
    // put back.
    int saved_;
};

// Busy-loop processes on the CPUs this one may use (they inherit its affinity), killed
// when the benchmark ends or dies.
class BusyLoops {
public:
    // The child stays in its loop for good, so it never returns into the benchmark or runs the
    // parent's destructors. If fork fails, no process is recorded and the load is smaller by one.
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // The destructor does not run when the benchmark is killed; this makes the kernel
                // end the child in that case too.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                // volatile forces a real load and store per turn, so the compiler cannot drop the
                // loop.
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0)
                children_.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (const pid_t pid : children_) {
            kill(pid, SIGKILL);
            // Reaps the child so that no zombie stays behind. The wait ends soon because SIGKILL
            // cannot be caught or ignored.
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy would own the same process ids and signal them a second time, when they may already
    // belong to other processes.
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;

private:
    std::vector<pid_t> children_;
};

// Keeps the camera and the board fixed and varies the three arguments. 11 x 8 corners give the 88
// points per board that rmsLimit asks for.
SyntheticData benchData(int boards, double sigma, std::uint32_t seed)
{
    SyntheticSetup setup = fullHdSetup();
    setup.boards = boards;
    setup.cornersI = 11;
    setup.cornersJ = 8;
    setup.square = 30.0;
    setup.sigma = sigma;
    setup.seed = seed;
    return makeSyntheticData(setup);
}

// Makes one full calibration with timers wrapped around the library's own steps. calibrate decides
// when each step runs, and the lambdas only forward to the real functions and record times.
// Scoring follows after the total time has been taken.
RunResult runOnce(const SyntheticData &data, double sigma, std::uint32_t seed)
{
    RunResult r;
    r.boards = data.boardCount();
    r.points = data.pointsPerBoard();
    r.sigma = sigma;
    r.seed = seed;

    // The counters are shared by the whole process, so they are zeroed per call. The shortcut flag
    // in the same object is left alone, because main may have changed it for the whole run.
    PolynomialFitDiagnostics &diagnostics = polynomialFitDiagnostics();
    diagnostics.fits = 0;
    diagnostics.qpFits = 0;

    // Lives outside the lambdas because the pose step sets it and the error step reads it.
    Clock::time_point iterationStart;
    bool firstIteration = true;
    const Clock::time_point start = Clock::now();
    RefinementSteps steps;
    steps.poses = [&](FisheyeModel &model) {
        iterationStart = Clock::now();
        // The first pose step marks the end of the centre search; later ones must not overwrite
        // that time.
        if (firstIteration) {
            r.centreSeconds = seconds(start, iterationStart);
            firstIteration = false;
        }
        refinePoses(model);
        r.poseSeconds += seconds(iterationStart, Clock::now());
    };
    steps.intrinsics = [&](FisheyeModel &model, AffineParameters &affine) {
        const Clock::time_point t = Clock::now();
        refineIntrinsics(model, affine);
        r.intrinsicSeconds += seconds(t, Clock::now());
    };
    steps.error = [&](const FisheyeModel &model) {
        const double e = reprojectionError(model);
        r.iterationSeconds.push_back(seconds(iterationStart, Clock::now()));
        return e;
    };

    // Inside the timed span, so the total covers the work from raw point arrays to the finished
    // model.
    FisheyeModel model = buildModel(data.camera.width, data.camera.height, data.imagePointers.data(),
                                    data.boardPointers.data(), data.boardCount(), data.pointsPerBoard());
    r.error = calibrate(model, steps);
    r.totalSeconds = seconds(start, Clock::now());
    // No pose step ran, so the whole call counts as centre search and no iteration is listed.
    if (firstIteration)
        r.centreSeconds = r.totalSeconds;
    r.status = calibrationStatus(r.error, modelOutputs(model));
    r.rmsToTruth = rmsToTruth(model, data);
    r.modelRmsToPoints = modelRms(model, data.noisyPixels);
    r.modelRmsToTruth = modelRms(model, data.exactPixels);
    // The comparisons are strict: a centre on the border counts as outside, and so does a NaN.
    r.centreInside = model.cx > 0.0 && model.cx < data.camera.width && model.cy > 0.0 && model.cy < data.camera.height;
    r.centreDistance = std::hypot(model.cx - data.camera.cx, model.cy - data.camera.cy);
    for (int k = 0; k < 4; ++k) {
        // Skips index 1, so k = 0, 1, 2, 3 reads coefficients 0, 2, 3 and 4. The true value is the
        // divisor and has to be non-zero.
        const double truth = data.camera.coefficients[k == 0 ? 0 : k + 1];
        r.coefficientErrors[k] = std::abs(model.coefficients[k == 0 ? 0 : k + 1] - truth) / std::abs(truth);
    }
    r.outputs = modelOutputs(model);
    r.fits = diagnostics.fits;
    r.qpFits = diagnostics.qpFits;
    return r;
}

// Writes to stderr, which keeps the report apart from the calibration transcript on stdout.
void printSummary(const RunResult &r)
{
    std::fprintf(stderr, "\n--- lensfit_bench: 1920x1080, %d boards x %d points, sigma %.2f px, seed %u ---\n", r.boards,
                 r.points, r.sigma, r.seed);
    // The fit counts are those of the whole call, although they stand on the line of the centre
    // search.
    std::fprintf(stderr, "centre search      %8.3f s   (%ld fits, %ld needed the QP solver)\n", r.centreSeconds, r.fits,
                 r.qpFits);
    for (std::size_t i = 0; i < r.iterationSeconds.size(); ++i)
        std::fprintf(stderr, "refinement iter %-3zu %7.3f s\n", i + 1, r.iterationSeconds[i]);
    std::fprintf(stderr, "whole call         %8.3f s   (%zu refinement iterations)\n", r.totalSeconds,
                 r.iterationSeconds.size());
    std::fprintf(stderr, "error / point      %8.4f px^2 (limit %.4f)\n", r.errorPerPoint(), r.noiseFloorLimit());
    std::fprintf(stderr, "RMS to truth       %8.4f px   (limit %.4f; noisy points lie %.4f away)\n", r.rmsToTruth,
                 r.rmsLimit(), r.sigma * std::sqrt(2.0));
    std::fprintf(stderr, "error (sum)        %.17g px^2\n", r.error);
    std::fprintf(stderr, "centre to truth    %8.4f px\n", r.centreDistance);
    std::fprintf(stderr, "a0 a2 a3 a4        %.3e %.3e %.3e %.3e relative to truth\n", r.coefficientErrors[0],
                 r.coefficientErrors[1], r.coefficientErrors[2], r.coefficientErrors[3]);
    std::fprintf(stderr, "status             %d, centre %s\n", r.status, r.centreInside ? "inside" : "OUTSIDE");
    std::fprintf(stderr, "accuracy           %s\n", r.accurate() ? "ok" : "MISS");
}

// Runs 4 x 3 x 2 = 24 data sets and prints a row for each. A miss is counted and the sweep goes
// on, so the table is complete even when the result is a failure.
int sweep()
{
    int misses = 0;
    std::fprintf(stderr, "boards sigma seed  status  err/pt  limit   rms    limit  centre_px  a0_rel    a2_rel    a3_rel"
                         "    a4_rel    centre_s  iters  iter_max_s  total_s  fits  qp\n");
    for (int boards : {3, 5, 10, 20}) {
        for (double sigma : {0.1, 0.3, 0.5}) {
            for (std::uint32_t seed : {1u, 2u}) {
                RunResult r;
                {
                    // Lives for one calibration, so stdout is back before the row is printed.
                    const SilencedStdout quiet;
                    r = runOnce(benchData(boards, sigma, seed), sigma, seed);
                }
                // The slowest iteration is shown instead of a list, since the number of iterations
                // differs between data sets. It stays 0 when there was none.
                double iterMax = 0.0;
                for (double s : r.iterationSeconds)
                    iterMax = std::max(iterMax, s);
                std::fprintf(stderr,
                             "%6d %5.1f %4u %7d %7.4f %6.4f %6.4f %6.4f %9.4f %9.2e %9.2e %9.2e %9.2e %9.3f %6zu"
                             " %11.3f %8.3f %5ld %4ld %s\n",
                             r.boards, r.sigma, r.seed, r.status, r.errorPerPoint(), r.noiseFloorLimit(),
                             r.rmsToTruth, r.rmsLimit(), r.centreDistance, r.coefficientErrors[0],
                             r.coefficientErrors[1], r.coefficientErrors[2], r.coefficientErrors[3],
                             r.centreSeconds, r.iterationSeconds.size(), iterMax,
                             r.totalSeconds, r.fits, r.qpFits, r.accurate() ? "ok" : "MISS");
                misses += r.accurate() ? 0 : 1;
            }
        }
    }
    std::fprintf(stderr, "%s: %d accuracy miss(es)\n", misses ? "FAILED" : "PASSED", misses);
    return misses ? 1 : 0;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: {1, 2, 4, 9} gives 3. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One lensfit row of the comparison table: a thread count and the calls made with it.
struct ThreadRuns {
    int threads = 1;
    std::vector<RunResult> runs;

    // The member pointer picks the timing. Every column gets its own median, so the values of a
    // row may come from different calls and need not add up.
    double medianOf(double RunResult::*field) const
    {
        std::vector<double> v;
        for (const RunResult &r : runs)
            v.push_back(r.*field);
        return median(v);
    }
};

// Stricter than ==: 0.0 and -0.0 differ here, while NaNs with the same bits agree. sizeof applied
// to a reference gives the size of the object it refers to.
bool sameBits(const CalibrationOutputs &a, const CalibrationOutputs &b)
{
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

double medianSeconds(const std::vector<ReferenceResult> &runs)
{
    std::vector<double> v;
    for (const ReferenceResult &r : runs)
        v.push_back(r.seconds);
    return median(v);
}

// Median of `runs` calls of lensfit with one thread and with the default thread count,
// and of omnidir with its usual stop, taken in turns so that all see the same machine;
// the first call's transcript on stdout.
int sideBySide(int boards, double sigma, std::uint32_t seed, int runs)
{
    // All calls share this one data set; without that their outputs could not be compared bit by
    // bit.
    const SyntheticData data = benchData(boards, sigma, seed);
    std::vector<ThreadRuns> table(2);
    table[0].threads = 1;
    // Must be read before the next line sets the count to 1, or the default would be lost.
    table[1].threads = threadCount();
    setThreadCount(1);
    // Made outside the loop and without silencing, so that its transcript reaches stdout.
    table[0].runs.push_back(runOnce(data, sigma, seed));
    std::fflush(stdout);
    // A copy, because later push_backs may move the vector's elements and leave a reference
    // dangling.
    const RunResult first = table[0].runs[0];

    std::vector<ReferenceResult> omnidir;
    for (int i = 0; i < runs; ++i) {
        for (ThreadRuns &row : table) {
            // This call was already made above, so both rows end with exactly `runs` entries.
            if (i == 0 && &row == &table[0])
                continue;
            // A count of 0 selects the default number of threads.
            setThreadCount(&row == &table[0] ? 1 : 0);
            const SilencedStdout quiet;
            row.runs.push_back(runOnce(data, sigma, seed));
        }
        omnidir.push_back(runOmnidir(data, kOmnidirUsualStop));
    }
    setThreadCount(0);

    printSummary(first);
    // Threads may change the time but not the result. The comparison with the first call covers
    // both rows and includes that call itself, so a NaN error is reported as a difference.
    bool identical = true;
    for (const ThreadRuns &row : table) {
        for (const RunResult &r : row.runs)
            identical = identical && sameBits(r.outputs, first.outputs) && r.error == first.error;
    }

    std::fprintf(stderr, "\n--- lensfit with 1 thread and the default threads, omnidir, median of %d calls each ---\n",
                 runs);
    std::fprintf(stderr, "fitter            call_s  centre_s  poses_s  intrinsics_s  rms_points_px  rms_truth_px\n");
    for (const ThreadRuns &row : table) {
        // The accuracy columns use the row's first call, which stands for the others as long as
        // the outputs are identical.
        const RunResult &r = row.runs[0];
        std::fprintf(stderr, "lensfit %2d thr  %8.3f %9.3f %8.3f %13.3f %14.4f %13.4f\n", row.threads,
                     row.medianOf(&RunResult::totalSeconds), row.medianOf(&RunResult::centreSeconds),
                     row.medianOf(&RunResult::poseSeconds), row.medianOf(&RunResult::intrinsicSeconds),
                     r.modelRmsToPoints, r.modelRmsToTruth);
    }
    const ReferenceResult &reference = omnidir[0];
    std::fprintf(stderr, "omnidir 200/1e-8 %8.3f %9s %8s %13s %14.4f %13.4f\n", medianSeconds(omnidir), "-", "-", "-",
                 reference.rmsToPoints, reference.rmsToTruth);
    std::fprintf(stderr, "speed-up 1 -> %d threads  %.2fx\n", table[1].threads,
                 table[0].medianOf(&RunResult::totalSeconds) / table[1].medianOf(&RunResult::totalSeconds));
    std::fprintf(stderr, "outputs of every call    %s\n", identical ? "identical" : "DIFFER");
    const double timeRatio = table[1].medianOf(&RunResult::totalSeconds) / medianSeconds(omnidir);
    // Both values are distances to the noisy points, which is what both fits minimise. At 1.01
    // lensfit lies 1 % above omnidir.
    const double errorRatio = first.modelRmsToPoints / reference.rmsToPoints;
    std::fprintf(stderr, "%d threads / omnidir: time %.2fx (budget 1.00) %s, error %.4fx (budget 1.01) %s\n",
                 table[1].threads, timeRatio, timeRatio <= 1.0 ? "ok" : "OVER", errorRatio,
                 errorRatio <= 1.01 ? "ok" : "OVER");
    const bool withinBudget = timeRatio <= 1.0 && errorRatio <= 1.01;
    // && binds tighter than ?:, so the exit code is 0 when all three conditions hold.
    return first.accurate() && identical && withinBudget ? 0 : 1;
}

// Times batches of growing size in both modes and looks for the size from which sharing wins. The
// 40 boards give 40 x 88 = 3520 points, enough for the largest batch of 3072.
int inlineThreshold()
{
    const SyntheticData data = benchData(40, 0.0, 1);
    std::vector<Eigen::Vector3d> points;
    for (const BoardPose &pose : data.poses) {
        for (const Eigen::Vector3d &p : data.boardPoints)
            points.push_back(pose.R * p + pose.t);
    }
    const Coefficients coefficients = data.camera.coefficients;
    // Stays alive until the function returns, so it spans the measurements of both modes.
    const ThreadScope threads;
    std::fprintf(stderr, "%d threads; mean time of one batch, median of 7 rounds\n", threadCount());
    std::fprintf(stderr, "projections  inline_us  shared_us  shared/inline\n");
    int pays = 0;
    for (const int n : {256, 512, 768, 1024, 1536, 2048, 2560, 3072}) {
        const std::vector<Eigen::Vector3d> batchPoints(points.begin(), points.begin() + n);
        std::vector<Eigen::Vector2d> projected;
        // Keeps the number of projections per measurement near 200000, so small batches are not
        // lost in the clock's resolution: 256 points repeat 781 times, 3072 points 65 times.
        const int repeats = std::max(20, 200000 / n);
        std::vector<double> inlineUs, sharedUs;
        for (int round = 0; round < 7; ++round) {
            // 0 fills the inline column and -1 the shared one. Both run in every round, so a slow
            // drift of the machine affects them alike.
            for (const long projections : {0L, -1L}) {
                const Clock::time_point start = Clock::now();
                for (int r = 0; r < repeats; ++r)
                    projectAll(coefficients, batchPoints, projected, projections);
                (projections == 0 ? inlineUs : sharedUs).push_back(seconds(start, Clock::now()) * 1e6 / repeats);
            }
        }
        const double a = median(inlineUs);
        const double b = median(sharedUs);
        std::fprintf(stderr, "%11d %10.1f %10.1f %14.2f\n", n, a, b, b / a);
        // pays holds the smallest size from which all sizes tried so far were faster shared; a
        // slower one resets it. Faster at 768, slower at 1024 and faster from 1536 on gives 1536.
        if (b < a && !pays)
            pays = n;
        if (b >= a)
            pays = 0;
    }
    if (pays)
        std::fprintf(stderr, "sharing pays from %d projections on (kInlineProjections %ld)\n", pays, kInlineProjections);
    else
        std::fprintf(stderr, "sharing does not pay up to 3072 projections (kInlineProjections %ld)\n", kInlineProjections);
    // This mode measures and has no pass or fail.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool runSweep = false;
    bool runInline = false;
    int boards = 10;
    double sigma = 0.3;
    unsigned long seed = 2024;
    int runs = 5;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value matches none of the branches below and ends in the usage
        // text.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--sweep") == 0) {
            runSweep = true;
        } else if (std::strcmp(argv[i], "--inline") == 0) {
            runInline = true;
        } else if (std::strcmp(argv[i], "--no-shortcut") == 0) {
            // Set in the process-wide diagnostics, so it holds for whichever mode runs afterwards.
            polynomialFitDiagnostics().leastSquaresShortcut = false;
        } else if (std::strcmp(argv[i], "--boards") == 0 && hasValue) {
            // ++i consumes the value, so the loop does not read it as an option. Text that is no
            // number gives 0, which the range check refuses.
            boards = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--sigma") == 0 && hasValue) {
            sigma = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            seed = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--busy") == 0 && hasValue) {
            busy = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sweep | --inline] [--no-shortcut] [--boards N] [--sigma S] [--seed K] [--runs N]"
                         " [--busy N]\n",
                         argv[0]);
            return 2;
        }
    }
    // Checked before any process is forked.
    if (busy < 0 || busy > 64) {
        std::fprintf(stderr, "busy must be 0..64\n");
        return 2;
    }
    // Declared before the modes are chosen, so the load lasts through whichever one runs. The
    // return expression is evaluated before the destructor ends the loops.
    const BusyLoops loops(busy);
    // The sweep wins when both modes are asked for.
    if (runSweep)
        return sweep();
    if (runInline)
        return inlineThreshold();
    // Applies to the side-by-side mode; the other two choose their own data. !(sigma >= 0.0) also
    // refuses NaN, which sigma < 0.0 would let through, and at least one run is needed for the
    // medians.
    if (boards < 3 || boards > 40 || !(sigma >= 0.0) || runs < 1 || runs > 100) {
        std::fprintf(stderr, "boards must be 3..40, sigma >= 0 and runs 1..100\n");
        return 2;
    }
    return sideBySide(boards, sigma, static_cast<std::uint32_t>(seed), runs);
}
