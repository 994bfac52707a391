#pragma once
// FecParameters: the settings, image lists and results of the FEC & LDCH page, kept by the
// calibration window as its member `fec`. The page writes the settings and lists in the GUI
// thread; a calibration run takes a copy of them when it starts (FecRunRecord) and its results
// come back to the GUI thread, which stores them here. The run's thread handle is the window's
// FEC job handle.

#include <QString>
#include <QStringList>

struct FecParameters
{
    int squareSize = 30;       // board units ("mm"); board points are multiples of it
    int verticalNumber = 8;    // interior corners per column
    int horizontalNumber = 11; // interior corners per row
    int correctLevel = 255;    // taken from the level spin box at Calibrate
    int correctX = 1;
    int correctY = 1;
    int boardCount = 1; // boards per image, 1 or 4

    // Results of the last completed run in this window (valid once `calibrated`).
    int ldchMaxLevel = 0;
    double cx = 0.0;
    double cy = 0.0;
    double a0 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double a4 = 0.0;

    QString imageFolderName; // last component of the last picked folder
    QStringList imagePaths;  // absolute paths
    QStringList imageNames;  // base names, same length and order as imagePaths
};
