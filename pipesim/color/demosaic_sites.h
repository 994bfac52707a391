#pragma once
// Colour of a Bayer position by the parities of its row and column.

namespace pipesim {

enum BayerSite : int { kSiteRed = 0, kSiteGreen = 1, kSiteBlue = 2 };

class BayerSites {
 public:
  // pattern: 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB (other codes use the low two bits).
  explicit BayerSites(int pattern) {
    static const int kSites[4][4] = {
        {kSiteBlue, kSiteGreen, kSiteGreen, kSiteRed},   // BGGR
        {kSiteGreen, kSiteBlue, kSiteRed, kSiteGreen},   // GBRG
        {kSiteGreen, kSiteRed, kSiteBlue, kSiteGreen},   // GRBG
        {kSiteRed, kSiteGreen, kSiteGreen, kSiteBlue},   // RGGB
    };
    for (int i = 0; i < 4; ++i) sites_[i] = kSites[pattern & 3][i];
  }
  // Rows and columns may be negative (padded positions keep their own colour).
  int site(int row, int column) const { return sites_[((row & 1) << 1) | (column & 1)]; }
  bool green(int row, int column) const { return site(row, column) == kSiteGreen; }

 private:
  int sites_[4];
};

}  // namespace pipesim
