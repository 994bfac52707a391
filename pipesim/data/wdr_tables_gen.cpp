// Writes WDR's two lookup tables into a folder:
//   toneCurveLutG1.0.dat  the identity curve (gamma 1.0): 32 segments of 512
//                         inputs, y[i] = 512 i, so the global gain is 1.0;
//   nonlinearLut1.dat     16 segments, values 256 k, the last with bits 0xF00
//                         set (read as 4096).
// Little-endian: one signed byte per segment exponent, then 32-bit values.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];

  std::vector<uint8_t> curve(32, 4);
  for (uint32_t i = 0; i <= 32; ++i) put32(curve, 512 * i);

  std::vector<uint8_t> nonlinear(16, 4);
  for (uint32_t k = 0; k <= 16; ++k) put32(nonlinear, k == 16 ? (256 * k) | 0xF00 : 256 * k);

  for (const auto& [name, bytes] : {std::pair{"toneCurveLutG1.0.dat", curve}, std::pair{"nonlinearLut1.dat", nonlinear}}) {
    const std::string path = folder + "/" + name;
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
