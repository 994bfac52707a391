#pragma once
// The text files a calibrator writes (curve.dat, bayernr_params.dat, ...). Each file's whole text
// is kept in the calibrator and written through the atomic writer every time the text changes, so
// that after every call the file holds exactly what an open, appended and closed stream would.
// A failed write is kept as the owner's first file error; the text stays and the numerics go on.

#include <string>

struct NoiseResultFile
{
    std::string name;      // file name inside the owner's folder
    std::string text;      // what the file holds (or should hold) while `known` is set
    bool known = false;    // `text` mirrors the file: created or appended to by this owner
    bool open = false;     // between create (or the first append) and close
};

// Starts the file anew with `text` (empty by default) and writes it.
void result_file_create(NoiseResultFile &file, const std::string &folder, std::string &firstError,
                        const std::string &text = std::string());
// Appends a block and writes the whole text. A file this owner has not written yet starts from
// what the folder holds under that name (nothing when it does not exist), as appending would.
void result_file_append(NoiseResultFile &file, const std::string &folder, const std::string &block,
                        std::string &firstError);
// Ends the stream; the text stays as the mirror of the file.
void result_file_close(NoiseResultFile &file);
// Forgets the file altogether (text, mirror and stream).
void result_file_forget(NoiseResultFile &file);

std::string result_file_path(const std::string &folder, const std::string &name);
