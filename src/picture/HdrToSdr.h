// HDR pictures (PQ or HLG signal, usually BT.2020 primaries) turned into 8-bit sRGB for
// an ordinary screen: the BT.2390 EETF on maxRGB toward a 203-nit reference white, the
// primaries converted to BT.709 with out-of-range colours moved toward their own
// luminance, then the sRGB curve.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kestrello {

enum class HdrTransfer { kPq, kHlg };

// The bits of the signal samples MapRow takes: more than 10-bit pictures hold, and all of
// 12-bit ones.
inline constexpr int kHdrSignalBits = 12;

// BT.2408's reference white: it becomes sRGB white, and the EETF's target peak.
inline constexpr double kReferenceWhiteNits = 203;
// The source's peak when the file states none: the usual mastering display, and the
// nominal peak of HLG.
inline constexpr double kDefaultHdrPeakNits = 1000;

// From the file's clli and mdcv boxes; 0 where not stated.
struct HdrLightLevels {
  double max_content_nits = 0;     // MaxCLL
  double mastering_peak_nits = 0;  // the mastering display's maximum luminance
};

// PQ (SMPTE ST 2084) signal 0..1 <-> absolute luminance in nits (0..10000).
double PqToNits(double signal);
double NitsToPq(double nits);
// HLG (BT.2100) signal 0..1 -> scene light 0..1.
double HlgToScene(double signal);

// The luminance the EETF compresses from: for PQ the content's MaxCLL, else the mastering
// display's peak, else 1000 nits, kept within 203..10000; for HLG 1000 nits.
double SourcePeakNits(HdrTransfer transfer, const HdrLightLevels& levels);

// BT.2390's EETF (its black-level lift left out: both blacks are 0): maps 0..source_peak
// nits onto 0..target_peak with a Hermite knee in the PQ domain; the identity below the
// knee. Values above source_peak give target_peak.
double Bt2390Eetf(double nits, double source_peak, double target_peak);

// Chromaticities: red x, y, green x, y, blue x, y, white x, y.
using Primaries = std::array<float, 8>;
inline constexpr Primaries kBt2020Primaries = {0.708f, 0.292f, 0.170f,  0.797f,
                                               0.131f, 0.046f, 0.3127f, 0.3290f};
inline constexpr Primaries kBt709Primaries = {0.64f, 0.33f, 0.30f,   0.60f,
                                              0.15f, 0.06f, 0.3127f, 0.3290f};

// Built once per picture (tables of the signal curve, the EETF's gain and the sRGB
// curve), then used from any number of threads at once.
class HdrToSdr {
 public:
  HdrToSdr(HdrTransfer transfer, const Primaries& primaries, double source_peak_nits);

  // `count` pixels of red, green, blue, kHdrSignalBits each over the full signal range,
  // to blue, green, red bytes.
  void MapRow(const std::uint16_t* rgb, std::uint8_t* bgr, int count) const;

 private:
  float Gain(float max_nits) const;

  HdrTransfer transfer_;
  const std::vector<float>* signal_to_light_;  // shared tables, one per curve
  const std::vector<std::uint8_t>* srgb_;
  std::vector<float> gain_;          // over 0..peak in kGainSteps steps: EETF(m) / m / 203
  std::vector<float> gain_by_code_;  // PQ: Gain() of each signal code's light
  float peak_nits_;
  float gain_scale_;  // kGainSteps / peak
  std::array<float, 9> to_709_{};
  std::array<float, 3> source_luma_{};
};

}  // namespace kestrello
