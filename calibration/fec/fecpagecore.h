#pragma once
// What the FEC & LDCH page computes without its widgets: the pictures a Load adds, and the
// LDCH record a Save writes from the last completed run.

#include "fecparameters.h"
#include "fecworker.h"

#include "calib/calibrecords.h"

#include <QString>
#include <QStringList>

// The name filters of the page's Load.
extern const QStringList kFecImageFilters; // "*.jpg", "*.jpeg", "*.png", "*.bmp"

// Load: the folder's name (the text after its last "/") becomes the image folder name; its
// pictures (the filters above, in the file system's order) are appended to the image paths and
// their base names to the image names. Returns the added base names, none for an empty folder.
QStringList fec_append_folder_images(FecParameters &fec, const QString &folder);

// The /aldch/param record of a completed run: all bytes zero, then meshfile "LDCH_mesh_" +
// folder name in UTF-8 (cut at 255 bytes on a character boundary), the run's level, its LDCH
// maximum level, the centre (cx, cy) and the coefficients (a0, a2, a3, a4).
LdchCalibData fec_ldch_calib_data(const FecRunResult &run);

// A zero-terminated UTF-8 copy of text in out[capacity], cut before the character that would
// not fit whole.
void utf8_record_text(const QString &text, char *out, int capacity);
