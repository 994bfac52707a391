/*
 * Runs one fisheye calibration from a copied record, off the GUI thread. Run::go makes the output
 * folders, collects the corner points of the pictures, builds matching board coordinates, fits the
 * lens, then passes the fitted values to the FEC and LDCH mesh writers. The order is fixed because
 * the fit needs the points and the meshes need the fit; the first failure or cancellation logs its
 * reason and ends the run with an empty result. fec_calibration_thread hands that outcome to the
 * finished callback.
 */
#include "fecworker.h"

#include "detectPoint_app.h"
#include "lensfit/lensfit.h"
#include "meshgen/meshgen.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>

#include <new>
#include <vector>

namespace {

const QString kInfo = QStringLiteral("->INFO(FEC & LDCH): ");
const QString kError = QStringLiteral("->ERROR(FEC & LDCH): ");
// Counts boards, not pictures: one picture with 4 boards passes, two pictures with 1 board each do
// not.
constexpr int kMinimumBoards = 3;

// The point arrays of one run, released at every exit.
class BoardPointArrays
{
public:
    BoardPointArrays(int boards, int points) : boards_(boards), points_(points)
    {
        // On failure the allocator has already freed and nulled both tables, so the destructor's
        // second release finds nothing to delete.
        ok_ = alloc_board_point_arrays(image, board, boards, points);
    }
    ~BoardPointArrays() { free_board_point_arrays(image, board, boards_, points_); }
    BoardPointArrays(const BoardPointArrays &) = delete;
    BoardPointArrays &operator=(const BoardPointArrays &) = delete;
    bool ok() const { return ok_; }

    double **image = nullptr;
    double **board = nullptr;

private:
    int boards_;
    int points_;
    bool ok_ = false;
};

// One pass over a record. It keeps references, not copies, so the record must outlive it and the
// snapshot must not change while go() runs.
class Run
{
public:
    explicit Run(const FecRunRecord &record) : r_(record), s_(record.snapshot) {}

    std::optional<FecRunResult> go();

private:
    void log(const QString &line) const
    {
        if (r_.callbacks.log)
            r_.callbacks.log(line);
    }
    bool cancelled() const
    {
        // An empty test function means the run cannot be cancelled; calling an empty std::function
        // would throw.
        if (!r_.cancelled || !r_.cancelled())
            return false;
        log(kInfo + QStringLiteral("Calibration cancelled."));
        return true;
    }
    bool makeFolder(const QString &folder) const
    {
        if (QDir().mkpath(folder))
            return true;
        log(kError + QStringLiteral("Cannot create the folder ") + folder + QStringLiteral("."));
        return false;
    }

    const FecRunRecord &r_;
    const FecSnapshot &s_;
};

std::optional<FecRunResult> Run::go()
{
    // Every folder first, parents included, so the meshes' folders exist even after a failure.
    if (!makeFolder(r_.cornerFolder) || !makeFolder(r_.fecMeshFolder) || !makeFolder(r_.ldchMeshFolder))
        return std::nullopt;

    const int H = s_.horizontalNumber;
    const int V = s_.verticalNumber;
    const int B = s_.boardCount;
    const int W = s_.width;
    const int Ht = s_.height;
    const int images = s_.imagePaths.size();
    const int P = H * V;
    const QString shortOfMemory =
        kError + QStringLiteral("Not enough memory for %1 chessboards.").arg(images * B);
    std::vector<double> detected;
    try {
        detected.assign(2 * static_cast<std::size_t>(P) * B, 0.0);
    } catch (const std::bad_alloc &) {
        log(shortOfMemory);
        return std::nullopt;
    }
    // Room for the boards of all pictures; K below counts how many are filled, and the fit is
    // given K.
    BoardPointArrays arrays(images * B, P);
    if (!arrays.ok()) {
        log(shortOfMemory);
        return std::nullopt;
    }
    int K = 0;

    log(kInfo + QStringLiteral("Start dececting checkerboard points..."));
    for (int k = 0; k < images; ++k) {
        if (cancelled())
            return std::nullopt;
        const QString &path = s_.imagePaths[k];
        const QString &name = s_.imageNames.value(k);
        cv::Mat image = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
        if (image.empty()) {
            log(kError + path + QStringLiteral(" read failure!!!"));
            return std::nullopt;
        }
        if (image.cols != W || image.rows != Ht) {
            log(kError + QStringLiteral("Incorrect resolution setting!!!"));
            return std::nullopt;
        }
        std::fill(detected.begin(), detected.end(), 0.0);
        // Stays -1 if the detector writes nothing, which lands in the last branch as a detection
        // failure.
        int result = -1;
        chessboard::detect_chessboards(image, H, V, B, detected.data(), &result);
        if (result == 1) {
            log(kInfo + path + QStringLiteral(" detect points success."));
            // The detector's buffer holds the boards one after another, 2 * P doubles each; with P
            // = 88, board 1 starts at element 176. Each gets a row of its own, because the fit
            // takes a table of boards.
            for (int b = 0; b < B; ++b) {
                std::copy(detected.begin() + 2 * static_cast<std::ptrdiff_t>(P) * b,
                          detected.begin() + 2 * static_cast<std::ptrdiff_t>(P) * (b + 1), arrays.image[K + b]);
            }
            K += B;
            // The drawing call gets a bare pointer with width and height but no row stride, so the
            // rows must lie without gaps; clone() gives such a copy.
            if (!image.isContinuous())
                image = image.clone();
            chessboard::draw_chessboard_corners(image.data, W, Ht, H, V, B, detected.data(), result);
            // A corner image is a working file: a failed write leaves only its preview missing.
            cv::imwrite(QFile::encodeName(r_.cornerFolder + QLatin1Char('/') + name + QStringLiteral(".bmp")).toStdString(),
                        image);
        } else if (result == 0) {
            log(kError + path + QStringLiteral(" detected ChessBoard number is not equal setting number!!!"));
            return std::nullopt;
        } else {
            log(kError + path + QStringLiteral(" detect points failure!!!"));
            log(kError + QStringLiteral("Please remove it and try again."));
            return std::nullopt;
        }
    }
    // Swapping with an empty vector gives the memory back before the fit, which clear() would not
    // do.
    std::vector<double>().swap(detected);
    for (int b = 0; b < K; ++b) {
        for (int i = 0; i < H; ++i) {
            for (int j = 0; j < V; ++j) {
                // Corner (i, j) sits at index i * V + j. With V = 8 and squares of 30, i = 2 and j
                // = 3 give index 19, offset 57 and the point (60, 90, 0); the same flat grid
                // serves for every board.
                double *point = arrays.board[b] + 3 * (i * V + j);
                point[0] = i * s_.squareSize;
                point[1] = j * s_.squareSize;
                point[2] = 0;
            }
        }
    }
    log(kInfo + QStringLiteral("checkerboard points detected complete."));
    // Reached only after all pictures passed, so a failed detection leaves no partial list of
    // names; a run with too few boards still reports them.
    if (r_.callbacks.detectListName) {
        for (const QString &name : s_.imageNames)
            r_.callbacks.detectListName(name);
    }
    if (K < kMinimumBoards) {
        log(kError + QStringLiteral("Camera calibration needs at least %1 chessboards, %2 found.")
                         .arg(kMinimumBoards)
                         .arg(K));
        return std::nullopt;
    }

    log(kInfo + QStringLiteral("Start camera calibrate..."));
    if (cancelled())
        return std::nullopt;
    // c, d and e go on to both mesh calls but are not part of the result.
    double cx = 0, cy = 0, a0 = 0, a2 = 0, a3 = 0, a4 = 0, c = 0, d = 0, e = 0;
    const int code = r_.entry.fit(W, Ht, arrays.image, arrays.board, K, P, &cx, &cy, &a0, &a2, &a3, &a4, &c, &d, &e);
    if (code != LENSFIT_OK) {
        log(kError + QStringLiteral("camera calibration failed (code %1).").arg(code));
        return std::nullopt;
    }
    FecRunResult result;
    result.imageFolderName = s_.imageFolderName;
    result.correctLevel = s_.correctLevel;
    result.cx = cx;
    result.cy = cy;
    result.a0 = a0;
    result.a2 = a2;
    result.a3 = a3;
    result.a4 = a4;
    log(QStringLiteral("->INFO(FEC & LDCH) ") +
        QString::asprintf("%.20f, %.20f, %.20f, %.20f, %.20f, %.20f", cx, cy, a0, a2, a3, a4));
    log(kInfo + QStringLiteral("camera calibrated complete."));

    log(kInfo + QStringLiteral("Generate the mesh for different correct levels..."));
    if (cancelled())
        return std::nullopt;
    const QByteArray fecFolder = QFile::encodeName(r_.fecMeshFolder);
    if (r_.entry.fecMesh(cx, cy, a0, a2, a3, a4, c, d, e, W, Ht, W, Ht, s_.correctLevel, s_.correctX, s_.correctY,
                         fecFolder.constData())
        != 0) {
        log(kError + QStringLiteral("FEC mesh generation failed in ") + r_.fecMeshFolder);
        return std::nullopt;
    }
    if (cancelled())
        return std::nullopt;
    const QByteArray ldchFolder = QFile::encodeName(r_.ldchMeshFolder);
    // A negative start value shows up a call that reports success without setting a level.
    int maxLevel = -1;
    const int ldch = r_.entry.ldchMesh(cx, cy, a0, a2, a3, a4, c, d, e, W, Ht, W, Ht, s_.correctLevel, &maxLevel,
                                       ldchFolder.constData());
    if (ldch != 0) {
        log(kError + QStringLiteral("LDCH mesh generation failed in ") + r_.ldchMeshFolder);
        return std::nullopt;
    }
    if (maxLevel < 0) {
        log(kError + QStringLiteral("LDCH mesh generation gave no maximum level."));
        return std::nullopt;
    }
    result.ldchMaxLevel = maxLevel;
    log(QStringLiteral("->INFO(FEC & LDCH) ") + QString::asprintf("LDCH Max Level:%d", maxLevel));
    log(kInfo + QStringLiteral("fec calibration completed."));
    return result;
}

} // namespace

// Aggregate initialisation goes by position, so this order must follow the fields fit, fecMesh,
// ldchMesh.
FecEntryPoints FecEntryPoints::real() { return {&fisheyeCalib_c, &genFecMesh_c, &genLdchMesh_c}; }

// Copies the strings and lists by Qt's implicit sharing: cheap now, and a later edit on the page
// detaches its own data and leaves the snapshot unchanged.
FecSnapshot fec_snapshot(const FecParameters &fec, int width, int height)
{
    FecSnapshot s;
    s.squareSize = fec.squareSize;
    s.verticalNumber = fec.verticalNumber;
    s.horizontalNumber = fec.horizontalNumber;
    s.correctLevel = fec.correctLevel;
    s.correctX = fec.correctX;
    s.correctY = fec.correctY;
    s.boardCount = fec.boardCount;
    s.imageFolderName = fec.imageFolderName;
    s.imagePaths = fec.imagePaths;
    s.imageNames = fec.imageNames;
    s.width = width;
    s.height = height;
    return s;
}

QString fec_mesh_folder(const QString &meshBase, const QString &name)
{
    return meshBase + QStringLiteral("/FEC_mesh_") + name + QLatin1Char('/');
}

QString ldch_mesh_folder(const QString &meshBase, const QString &name)
{
    return meshBase + QStringLiteral("/LDCH_mesh_") + name + QLatin1Char('/');
}

bool alloc_board_point_arrays(double **&imagePoints, double **&boardPoints, int boards, int points)
{
    imagePoints = nullptr;
    boardPoints = nullptr;
    if (boards < 0 || points < 0)
        return false;
    // The trailing () nulls the row pointers, so after a failure halfway the release can delete
    // the untouched rows without effect. At least one element is requested even for zero boards.
    // The rows themselves are not initialised; the run fills the ones it passes on.
    imagePoints = new (std::nothrow) double *[boards > 0 ? boards : 1]();
    boardPoints = new (std::nothrow) double *[boards > 0 ? boards : 1]();
    bool ok = imagePoints && boardPoints;
    for (int b = 0; ok && b < boards; ++b) {
        imagePoints[b] = new (std::nothrow) double[2 * static_cast<std::size_t>(points) + 1];
        boardPoints[b] = new (std::nothrow) double[3 * static_cast<std::size_t>(points) + 1];
        ok = imagePoints[b] && boardPoints[b];
    }
    if (!ok)
        free_board_point_arrays(imagePoints, boardPoints, boards, points);
    return ok;
}

// Also handles a half-built state: a missing table is skipped and null rows are deleted without
// effect. Nulling the pointers lets the call be repeated.
void free_board_point_arrays(double **&imagePoints, double **&boardPoints, int boards, int /*points*/)
{
    for (int b = 0; b < boards; ++b) {
        if (imagePoints)
            delete[] imagePoints[b];
        if (boardPoints)
            delete[] boardPoints[b];
    }
    delete[] imagePoints;
    delete[] boardPoints;
    imagePoints = nullptr;
    boardPoints = nullptr;
}

void fec_calibration_thread(const FecRunRecord &run)
{
    std::optional<FecRunResult> result;
    {
        // The block ends Run before finished is called, and go() has released its point arrays by
        // then, so the receiver finds the run's memory already returned.
        Run body(run);
        result = body.go();
    }
    if (run.callbacks.finished)
        run.callbacks.finished(result);
}
