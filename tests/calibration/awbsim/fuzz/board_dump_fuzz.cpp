// Board RGB dumps: a file name and the file's bytes, as the board or the user hands them over.
// Input: byte 0 the encoding (bit 0: ".dat2") and the rule (bit 1: full), byte 1 the register
// downscale, bytes 2 and 3 the register window in units of 4 pixels (up to 1020 x 1020), then
// the file name up to the first line feed (at most 80 bytes), then the file's bytes. The name
// fields and the geometry are read, the words decoded (refused or all there), and the V32 model
// runs on the picture with a record that accepts every point.
#include "calibration/awbsim/awbsim_core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const int kind = (data[0] & 1) ? kAwbSimKindDat2 : kAwbSimKindDat;
    const AwbDumpRule rule = (data[0] & 2) ? AwbDumpRule::Full : AwbDumpRule::Generation2;
    const uint32_t windSize = data[1];
    const uint32_t hSize = uint32_t(data[2]) * 4, vSize = uint32_t(data[3]) * 4;
    const char *rest = reinterpret_cast<const char *>(data + 4);
    size_t left = size - 4;
    const void *feed = std::memchr(rest, '\n', std::min<size_t>(left, 80));
    const size_t nameLength = feed ? size_t(static_cast<const char *>(feed) - rest) : std::min<size_t>(left, 80);
    const std::string name(rest, nameLength);
    rest += nameLength;
    left -= nameLength;

    const AwbDumpNameFields fields = awbsim_dump_name_fields(name);
    if (fields.hasWidth && fields.width < 0)
        std::abort();
    const AwbDumpGeometry g = awbsim_dump_geometry(fields.downscale, rule, windSize, hSize, vSize);
    if (g.cols < 0 || g.rows < 0 || g.cols > int(hSize) || g.rows > int(vSize))
        std::abort();
    const size_t count = size_t(g.rows) * size_t(g.cols);
    std::vector<uint32_t> words;
    if (!awbsim_decode_dump(rest, left, kind, count, &words))
        return 0;
    if (words.size() != count)
        std::abort();
    const cv::Mat image = awbsim_dump_image(words, g.rows, g.cols);

    auto record = std::make_unique<AwbCalibDataV32>();
    std::memset(record.get(), 0, sizeof *record);
    record->lightSourceNum = 2;
    record->uvDetectionEnable = record->xyDetectionEnable = true;
    record->blkStatisticsEnable = record->wpDiffLumaWeightEnable = true;
    record->maxR[0] = record->maxG[0] = record->maxB[0] = record->maxY[0] = 255.9f;
    const float u[4] = {0, 255, 255, 0}, v[4] = {0, 0, 255, 255};
    std::memcpy(record->lightSource[0].u, u, sizeof u);
    std::memcpy(record->lightSource[0].v, v, sizeof v);
    RawAwbStatModelV32 model;
    rawawb_v32_model_init(&model);
    model.image = RawAwbImageDesc{int(hSize), int(vSize), 16, 3};
    rawawb_v32_model_set_params(&model, *record, &model.registers);
    model.registers.sw_rawawb_wind_size = windSize;
    const int status = rawawb_v32_model_run_online(&model, image);
    if (status != 0 && status != kRawAwbWindowRefused)
        std::abort();
    if (status == 0 && (model.previewImage.cols > image.cols || model.previewImage.rows > image.rows))
        std::abort();
    rawawb_v32_model_free(&model);
    return 0;
}
