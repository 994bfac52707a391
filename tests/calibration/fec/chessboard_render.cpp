/*
 * Casts a ray through each pixel sample onto flat boards and returns the picture with corner
 * positions computed from the same camera. A camera is built first, then each board's pose is
 * searched until its sheet just fits its region, then corners are projected and pixels shaded.
 * Blur, noise, rounding and JPEG act only on the picture, so the corners stay exact. Camera-frame
 * vectors are (row, column, depth) with visible points at negative depth, while OpenCV points are
 * (column, row), hence the swaps between them.
 */
#include "chessboard_render.h"

#include <Eigen/Geometry>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace fectest {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kBlack = 35.0;
constexpr double kWhite = 220.0;
constexpr double kWall = 120.0;
constexpr double kOutsideLens = 10.0;

// A board point (X, Y) lies at R.col(0) * X + R.col(1) * Y + t in the camera frame, so t is the
// position of the first interior corner.
struct Board
{
    Eigen::Matrix3d R; // columns: board X, board Y, normal
    Eigen::Vector3d t;
};

// The model's polynomial at radius rho: the camera-frame z of the ray through that pixel.
double rayDepth(const lensfit_test::SyntheticCamera &camera, double rho)
{
    const auto &a = camera.coefficients;
    // Horner form without a[1]: it matches the model only while the linear coefficient is zero, as
    // cameraFor sets it.
    return a[0] + rho * rho * (a[2] + rho * (a[3] + rho * a[4]));
}

// The ray of a pixel (row, column): (row offset, column offset, polynomial), or none behind
// the lens (polynomial not negative).
bool pixelRay(const lensfit_test::SyntheticCamera &camera, double row, double column, Eigen::Vector3d &ray)
{
    const double u = row - camera.cy;
    const double v = column - camera.cx;
    const double z = rayDepth(camera, std::hypot(u, v));
    // Written as a negation so that a NaN depth is rejected too.
    if (!(z < 0.0))
        return false;
    ray = Eigen::Vector3d(u, v, z);
    return true;
}

Eigen::Vector2d projectRowColumn(const lensfit_test::SyntheticCamera &camera, const Eigen::Vector3d &P)
{
    // A point on the axis has no direction in the picture, so its image is the centre itself.
    if (std::hypot(P.x(), P.y()) == 0.0)
        return {camera.cy, camera.cx};
    return lensfit_test::projectToPixel(camera, P);
}

// Board facing the camera along `sight` at `distance`, its X along the picture columns,
// turned in its plane and tilted out of it.
Board placeBoard(const Eigen::Vector3d &sight, double distance, const RenderOptions &o, int index)
{
    const Eigen::Vector3d normal = sight.normalized();
    // The column axis less its part along the normal. This would vanish for a sight parallel to
    // that axis, which pixelRay rules out by its negative depth.
    Eigen::Vector3d x = Eigen::Vector3d::UnitY() - Eigen::Vector3d::UnitY().dot(normal) * normal;
    x.normalize();
    // This order makes x, y, normal right-handed. For a sight of (0, 0, -1), x is (0, 1, 0) and y
    // is (1, 0, 0): right and down in the picture.
    const Eigen::Vector3d y = normal.cross(x);
    Eigen::Matrix3d facing;
    facing << x, y, normal;
    const double spin = (o.spinDegrees + 5.0 * index) * kDeg;
    // The index changes both spin and tilt axis (30, 100, 170, 240 degrees), so four boards differ
    // in pose.
    const double tiltAxis = (30.0 + 70.0 * index) * kDeg;
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(spin, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const Eigen::Matrix3d tilt =
        Eigen::AngleAxisd(o.tiltDegrees * kDeg, Eigen::Vector3d(std::cos(tiltAxis), std::sin(tiltAxis), 0.0))
            .toRotationMatrix();
    Board b;
    // Applied right to left: tilt in the board's own frame, then the turn about the normal, then
    // the move into the camera frame.
    b.R = facing * turn * tilt;
    const Eigen::Vector3d centre(0.5 * (o.horizontal - 1) * o.square, 0.5 * (o.vertical - 1) * o.square, 0.0);
    // Puts the middle of the corner pattern, not its first corner, at `distance` along the sight.
    // With 11 corners and squares of 30 the middle is at X = 150.
    b.t = distance * normal - b.R * centre;
    return b;
}

// Board-plane outline of the printed sheet: the squares plus one square of white margin.
std::vector<Eigen::Vector2d> sheetOutline(const RenderOptions &o)
{
    // Interior corners start at 0, the outer squares reach -1 square and the margin -2. With 11
    // corners of 30 the sheet runs from -60 to 360.
    const double x0 = -2.0 * o.square;
    const double x1 = o.horizontal * o.square + o.square;
    const double y0 = -2.0 * o.square;
    const double y1 = o.vertical * o.square + o.square;
    std::vector<Eigen::Vector2d> outline;
    // Points along the sides are needed because a fisheye bends straight edges, which may bulge
    // past the sheet's four corners.
    const int steps = 24;
    for (int k = 0; k <= steps; ++k) {
        const double s = static_cast<double>(k) / steps;
        outline.emplace_back(x0 + s * (x1 - x0), y0);
        outline.emplace_back(x0 + s * (x1 - x0), y1);
        outline.emplace_back(x0, y0 + s * (y1 - y0));
        outline.emplace_back(x1, y0 + s * (y1 - y0));
    }
    return outline;
}

bool fitsInside(const lensfit_test::SyntheticCamera &camera, const Board &b, const RenderOptions &o,
                const cv::Rect2d &region)
{
    for (const Eigen::Vector2d &q : sheetOutline(o)) {
        const Eigen::Vector3d P = b.R.col(0) * q.x() + b.R.col(1) * q.y() + b.t;
        if (!(P.z() < 0.0))
            return false;
        const Eigen::Vector2d rc = projectRowColumn(camera, P);
        if (!region.contains(cv::Point2d(rc.y(), rc.x())))
            return false;
    }
    return true;
}

// Grey level of the printed sheet at board coordinates (X, Y); the wall beyond it.
double sheetLevel(const RenderOptions &o, double X, double Y, bool &onSheet)
{
    const double s = o.square;
    // These limits must agree with sheetOutline, or the painted sheet would differ from the one
    // fitted to the region.
    onSheet = X >= -2.0 * s && X <= (o.horizontal + 1) * s && Y >= -2.0 * s && Y <= (o.vertical + 1) * s;
    if (!onSheet)
        return kWall;
    if (X < -s || X > o.horizontal * s || Y < -s || Y > o.vertical * s)
        return kWhite;
    // Floor rather than truncation: with squares of 30, X = -15 must give -1, not share index 0
    // with X = 15.
    const long i = static_cast<long>(std::floor(X / s));
    const long j = static_cast<long>(std::floor(Y / s));
    return ((i + j) & 1) == 0 ? kBlack : kWhite;
}

} // namespace

lensfit_test::SyntheticCamera cameraFor(Lens lens, int width, int height)
{
    // Scaling each coefficient by its power of s keeps the viewing angles: at height 960 the pixel
    // at radius 200 looks where radius 100 does at 480.
    const double s = height / 480.0;
    lensfit_test::SyntheticCamera camera;
    camera.width = width;
    camera.height = height;
    // Pixel centres have integer coordinates. The offsets keep the lens centre off the picture
    // centre: 640 x 480 gives (323, 237).
    camera.cx = 0.5 * (width - 1) + 3.5 * s;
    camera.cy = 0.5 * (height - 1) - 2.5 * s;
    switch (lens) {
    case Lens::Pinhole:
        camera.coefficients = {-520.0 * s, 0.0, 0.0, 0.0, 0.0};
        break;
    case Lens::Fisheye:
        camera.coefficients = {-180.0 * s, 0.0, 1.2e-3 / s, 5e-7 / (s * s), 1e-9 / (s * s * s)};
        break;
    case Lens::StrongFisheye:
        camera.coefficients = {-150.0 * s, 0.0, 2.0e-3 / s, 1.0e-6 / (s * s), 1e-9 / (s * s * s)};
        break;
    }
    return camera;
}

Rendering renderChessboards(const RenderOptions &o)
{
    Rendering out;
    out.camera = cameraFor(o.lens, o.width, o.height);
    const lensfit_test::SyntheticCamera &camera = out.camera;

    // Regions: a centred 4:3 field (the lens circle of a wide picture spans its height), whole
    // for one board, in quadrants for four.
    std::vector<cv::Rect2d> regions;
    const double margin = 16.0;
    // For example 1920 x 1080 gives a field of 1440 x 1080 starting at column 240.
    const double fieldW = std::min<double>(o.width, o.height * 4.0 / 3.0);
    const double fieldH = std::min<double>(o.height, o.width * 3.0 / 4.0);
    const cv::Rect2d field(0.5 * (o.width - fieldW), 0.5 * (o.height - fieldH), fieldW, fieldH);
    if (o.boards == 1) {
        regions.push_back(field);
    } else {
        // Any count other than 1 gives four quadrants, left to right and then top to bottom.
        const double w = 0.5 * field.width;
        const double h = 0.5 * field.height;
        for (int q = 0; q < 4; ++q)
            regions.emplace_back(field.x + (q % 2) * w, field.y + (q / 2) * h, w, h);
    }
    std::vector<Board> boards;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const cv::Rect2d &region = regions[k];
        const cv::Point2d centre(region.x + 0.5 * region.width, region.y + 0.5 * region.height);
        const double spanW = std::max(region.width * o.fill, 1.0);
        const double spanH = std::max(region.height * o.fill, 1.0);
        cv::Rect2d allowed(centre.x - 0.5 * spanW, centre.y - 0.5 * spanH, spanW, spanH);
        // Keeps the sheet off the picture border even when `fill` is 1.
        allowed &= cv::Rect2d(margin, margin, o.width - 2 * margin, o.height - 2 * margin);
        Eigen::Vector3d sight;
        if (!pixelRay(camera, centre.y, centre.x, sight))
            throw std::runtime_error("board centre lies outside the lens");
        // The nearest distance at which the sheet still fits its region, by bisection.
        auto fits = [&](double distance) {
            return fitsInside(camera, placeBoard(sight, distance, o, static_cast<int>(k)), o, allowed);
        };
        double far = 4.0 * o.square;
        int doublings = 0;
        // The bisection needs a `far` that fits, so it is doubled from 4 squares up to 20 times
        // before giving up.
        while (!fits(far)) {
            far *= 2.0;
            if (++doublings > 20)
                throw std::runtime_error("board does not fit the picture");
        }
        double near = 0.0;
        // `far` fits at every step, so it, not the last middle, is the distance used. Thirty
        // halvings narrow a bracket of 120 to about 1e-7.
        for (int step = 0; step < 30; ++step) {
            const double middle = 0.5 * (near + far);
            (fits(middle) ? far : near) = middle;
        }
        boards.push_back(placeBoard(sight, far, o, static_cast<int>(k)));
    }

    for (const Board &b : boards) {
        std::vector<cv::Point2d> corners;
        // bufferLayout relies on this row-by-row order, index horizontal * j + i.
        for (int j = 0; j < o.vertical; ++j) {
            for (int i = 0; i < o.horizontal; ++i) {
                const Eigen::Vector3d P = b.R.col(0) * (i * o.square) + b.R.col(1) * (j * o.square) + b.t;
                const Eigen::Vector2d rc = projectRowColumn(camera, P);
                corners.emplace_back(rc.y(), rc.x());
            }
        }
        out.corners.push_back(corners);
    }

    const int n = std::max(o.supersample, 1);
    // Kept in double so that blur and noise act before any rounding.
    cv::Mat grey(o.height, o.width, CV_64F);
    for (int row = 0; row < o.height; ++row) {
        double *line = grey.ptr<double>(row);
        for (int column = 0; column < o.width; ++column) {
            double sum = 0.0;
            for (int sr = 0; sr < n; ++sr) {
                for (int sc = 0; sc < n; ++sc) {
                    // Samples lie evenly about the pixel centre, at -0.375, -0.125, 0.125 and
                    // 0.375 for n = 4, so the picture is not shifted against the corners.
                    const double r = row + (sr + 0.5) / n - 0.5;
                    const double c = column + (sc + 0.5) / n - 0.5;
                    Eigen::Vector3d ray;
                    if (!pixelRay(camera, r, c, ray)) {
                        sum += kOutsideLens;
                        continue;
                    }
                    double nearest = std::numeric_limits<double>::infinity();
                    double level = kWall;
                    for (const Board &b : boards) {
                        const Eigen::Vector3d normal = b.R.col(2);
                        const double along = normal.dot(ray);
                        if (along == 0.0)
                            continue;
                        // Plane points satisfy normal . P = normal . t; putting P = lambda * ray
                        // gives lambda.
                        const double lambda = normal.dot(b.t) / along;
                        // Skips planes behind the camera and those beyond a sheet already hit.
                        if (!(lambda > 0.0) || lambda >= nearest)
                            continue;
                        const Eigen::Vector3d local = lambda * ray - b.t;
                        bool onSheet = false;
                        const double value = sheetLevel(o, b.R.col(0).dot(local), b.R.col(1).dot(local), onSheet);
                        // Only a hit on the sheet counts as nearest; a plane missed beyond its
                        // sheet must not hide another board.
                        if (onSheet) {
                            nearest = lambda;
                            level = value;
                        }
                    }
                    sum += level;
                }
            }
            line[column] = sum / (n * n);
        }
    }
    // Blur comes before noise, so the noise is not smoothed across neighbouring pixels. The zero
    // size lets OpenCV derive the kernel from sigma.
    if (o.blur > 0.0)
        cv::GaussianBlur(grey, grey, cv::Size(0, 0), o.blur);
    if (o.noise > 0.0) {
        lensfit_test::GaussianNoise noise(o.seed);
        for (int row = 0; row < o.height; ++row) {
            double *line = grey.ptr<double>(row);
            for (int column = 0; column < o.width; ++column)
                line[column] += o.noise * noise.next();
        }
    }
    cv::Mat grey8;
    grey.convertTo(grey8, CV_8U); // rounds and saturates
    cv::cvtColor(grey8, out.image, cv::COLOR_GRAY2BGR);
    if (o.jpegQuality > 0) {
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", out.image, bytes, {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality});
        out.image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    return out;
}

std::vector<double> bufferLayout(const std::vector<cv::Point2d> &corners, int horizontal, int vertical)
{
    std::vector<double> buffer(2 * corners.size());
    for (int i = 0; i < horizontal; ++i) {
        for (int j = 0; j < vertical; ++j) {
            const cv::Point2d &p = corners[static_cast<std::size_t>(horizontal) * j + i];
            // Swaps row-major for column-major order, so `corners` must hold horizontal * vertical
            // points. With 11 x 8, the corner at i = 3, j = 2 is read from index 25 and written to
            // 52 and 53.
            buffer[2 * (i * vertical + j)] = p.x;
            buffer[2 * (i * vertical + j) + 1] = p.y;
        }
    }
    return buffer;
}

} // namespace fectest
