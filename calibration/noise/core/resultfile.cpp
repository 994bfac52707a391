/*
 * Builds the path of a result file and rewrites the whole file from its in-memory text whenever
 * create or append changes that text. Close and forget touch only the record in memory.
 */
#include "calibration/noise/core/resultfile.h"

#include "platform/atomic_save.h"

#include <fstream>
#include <iterator>

namespace {

// Only the first failure is recorded: once firstError holds text, a later failure leaves it
// unchanged.
void write(const NoiseResultFile &file, const std::string &folder, std::string &firstError)
{
    std::string error;
    if (!iq_platform::save_file(result_file_path(folder, file.name), file.text, &error) && firstError.empty())
        firstError = error;
}

} // namespace

std::string result_file_path(const std::string &folder, const std::string &name)
{
    // Falling back to "." also keeps base non-empty, which back() needs.
    const std::string base = folder.empty() ? std::string(".") : folder;
    return base.back() == '/' ? base + name : base + "/" + name;
}

void result_file_create(NoiseResultFile &file, const std::string &folder, std::string &firstError,
                        const std::string &text)
{
    file.text = text;
    file.known = true;
    file.open = true;
    write(file, folder, firstError);
}

void result_file_append(NoiseResultFile &file, const std::string &folder, const std::string &block,
                        std::string &firstError)
{
    // After the first load or a create, later appends build on the mirror and don't read the disk
    // again.
    if (!file.known) {
        std::ifstream in(result_file_path(folder, file.name), std::ios::binary);
        file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        file.known = true;
    }
    file.open = true;
    file.text += block;
    write(file, folder, firstError);
}

void result_file_close(NoiseResultFile &file) { file.open = false; }

void result_file_forget(NoiseResultFile &file)
{
    file.text.clear();
    file.text.shrink_to_fit();
    file.known = false;
    file.open = false;
}
