#pragma once
// The FEC calibration run without its window: every loaded chessboard picture read and its
// corners found and drawn into a corner image, the fisheye model fitted (lensfit) and the FEC
// and LDCH meshes written for the chosen level (meshgen).
//
// fec_calibration_thread runs on the window's FEC job thread over a FecRunRecord: a snapshot
// of the page taken in the GUI thread when the run starts, the output folders, a cancel test
// and the three library entry points (the real exports unless a test swaps them). It reports
// only through the record's callbacks, from its own thread; the window turns them into
// queued signals and stores the results in the GUI thread.

#include "fecparameters.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the run uses of the page and the window, copied when it starts.
struct FecSnapshot
{
    int squareSize = 30;
    int verticalNumber = 8;
    int horizontalNumber = 11;
    int correctLevel = 255;
    int correctX = 1;
    int correctY = 1;
    int boardCount = 1;
    QString imageFolderName;
    QStringList imagePaths;
    QStringList imageNames;
    int width = 0; // every picture must have this size (the RAW options)
    int height = 0;
};

// The library calls of the run, with the exports' argument lists.
struct FecEntryPoints
{
    using Fit = int (*)(int width, int height, double **imagePoints, double **boardPoints, int boardCount,
                        int pointsPerBoard, double *cx, double *cy, double *a0, double *a2, double *a3, double *a4,
                        double *c, double *d, double *e);
    using FecMesh = int (*)(double cx, double cy, double a0, double a2, double a3, double a4, double c, double d,
                            double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                            int correctX, int correctY, const char *folder);
    using LdchMesh = int (*)(double cx, double cy, double a0, double a2, double a3, double a4, double c, double d,
                             double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                             int *maxLevel, const char *folder);
    Fit fit;
    FecMesh fecMesh;
    LdchMesh ldchMesh;
    // lensfit's fisheyeCalib_c and meshgen's genFecMesh_c and genLdchMesh_c.
    static FecEntryPoints real();
};

// A completed run: what Save writes into the IQ file.
struct FecRunResult
{
    QString imageFolderName;
    int correctLevel = 0;
    double cx = 0.0;
    double cy = 0.0;
    double a0 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double a4 = 0.0;
    int ldchMaxLevel = 0;
};

struct FecCallbacks
{
    std::function<void(const QString &line)> log;
    // A corner image's name for the result list (every name once the detection is complete).
    std::function<void(const QString &name)> detectListName;
    // Last call of every run: the result of a completed run, none after a failure.
    std::function<void(const std::optional<FecRunResult> &result)> finished;
};

struct FecRunRecord
{
    FecSnapshot snapshot;
    QString cornerFolder;   // the corner images: <folder>/<name>.bmp
    QString fecMeshFolder;  // ends with a slash
    QString ldchMeshFolder; // ends with a slash
    // Asked between pictures and before each library call; true ends the run (none: never).
    std::function<bool()> cancelled;
    FecEntryPoints entry = FecEntryPoints::real();
    FecCallbacks callbacks;
};

// The snapshot of a page's parameters at Calibrate.
FecSnapshot fec_snapshot(const FecParameters &fec, int width, int height);
// The mesh folders of a run on folder `name`: meshBase + "/FEC_mesh_" + name + "/" and the same
// with "LDCH_mesh_".
QString fec_mesh_folder(const QString &meshBase, const QString &name);
QString ldch_mesh_folder(const QString &meshBase, const QString &name);

// C arrays of 2P and 3P doubles for C boards, as lensfit takes them; false when memory is short
// (nothing left allocated). free_board_point_arrays releases both and nulls the pointers.
bool alloc_board_point_arrays(double **&imagePoints, double **&boardPoints, int boards, int points);
void free_board_point_arrays(double **&imagePoints, double **&boardPoints, int boards, int points);

// The run, to its end; callbacks.finished is its last act on every path.
void fec_calibration_thread(const FecRunRecord &run);
