/*
 * Turns rows of 12-bit PQ or HLG samples into 8-bit B, G, R bytes. Curve tables are built once on
 * first use and shared; each converter's constructor then builds its own EETF gain table and one
 * matrix from the source primaries to BT.709. MapRow turns each code into light, scales it by a
 * gain chosen from the pixel's brightest channel, and moves out-of-gamut colours toward their
 * luminance before the sRGB table. HLG first passes through the OOTF to display nits.
 */
#include "picture/HdrToSdr.h"

#include <algorithm>
#include <cmath>

namespace kestrello {
namespace {

// SMPTE ST 2084.
constexpr double kPqM1 = 2610.0 / 16384;
constexpr double kPqM2 = 2523.0 / 4096 * 128;
constexpr double kPqC1 = 3424.0 / 4096;
constexpr double kPqC2 = 2413.0 / 4096 * 32;
constexpr double kPqC3 = 2392.0 / 4096 * 32;
constexpr double kPqPeakNits = 10000;

// BT.2100 HLG, and its OOTF for a 1000-nit display (system gamma 1.2).
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1 - 4 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);
constexpr double kHlgPeakNits = 1000;
constexpr double kHlgGamma = 1.2;

// Twelve signal bits give 4096 codes; code i stands for the signal i / 4095.
constexpr int kSignalSteps = 1 << kHdrSignalBits;
constexpr double kSignalMax = kSignalSteps - 1;
// Tables of these sizes stay in the processor's cache while a picture is mapped.
constexpr int kFineSteps = 65536;
// The gain table holds kGainSteps + 1 entries, so interpolation from the top step still has an
// upper neighbour.
constexpr int kGainSteps = 4096;

using Matrix = std::array<double, 9>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += a[r * 3 + k] * b[k * 3 + c];
      m[r * 3 + c] = sum;
    }
  }
  return m;
}

Matrix Inverse(const Matrix& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A near-singular matrix gives the identity rather than dividing by a determinant close to zero.
  if (std::fabs(det) < 1e-12) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
          (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
          (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// Linear RGB to CIE XYZ for the chromaticities, white at Y = 1.
Matrix RgbToXyz(const Primaries& p) {
  // Each chromaticity becomes XYZ with Y = 1, which divides by y.
  auto xyz = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1 - x - y) / y}; };
  const auto r = xyz(p[0], p[1]), g = xyz(p[2], p[3]), b = xyz(p[4], p[5]), w = xyz(p[6], p[7]);
  const Matrix columns = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const Matrix inverse = Inverse(columns);
  std::array<double, 3> s{};
  // Solves for each primary's scale so that full red, green and blue together add up to the white
  // point.
  for (int k = 0; k < 3; ++k) {
    s[std::size_t(k)] = inverse[std::size_t(k * 3)] * w[0] +
                        inverse[std::size_t(k * 3 + 1)] * w[1] +
                        inverse[std::size_t(k * 3 + 2)] * w[2];
  }
  // Scaling column c by s[c] makes the middle row each primary's share of luminance, which the
  // constructor keeps as source_luma_.
  Matrix m = columns;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) m[std::size_t(row * 3 + c)] *= s[std::size_t(c)];
  }
  return m;
}

bool ValidPrimaries(const Primaries& p) {
  for (std::size_t k = 1; k < p.size(); k += 2) {
    // Written with negations so that a NaN, for which every comparison is false, also fails; y
    // above 0.001 keeps the division by y in RgbToXyz finite.
    if (!(p[k] > 0.001f) || !(p[k - 1] >= 0) || !(p[k - 1] + p[k] <= 1.001f)) return false;
  }
  return true;
}

const std::vector<float>& PqTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kSignalSteps);
    // Absolute nits for each 12-bit code, built on first use and shared by every converter.
    for (int i = 0; i < kSignalSteps; ++i) t[std::size_t(i)] = float(PqToNits(i / kSignalMax));
    return t;
  }();
  return table;
}

const std::vector<float>& HlgTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kSignalSteps);
    for (int i = 0; i < kSignalSteps; ++i) t[std::size_t(i)] = float(HlgToScene(i / kSignalMax));
    return t;
  }();
  return table;
}

// Scene luminance 0..1 in 65536 steps to the HLG OOTF's factor Ys^(gamma - 1).
const std::vector<float>& HlgOotfTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kFineSteps);
    for (int i = 0; i < kFineSteps; ++i)
      t[std::size_t(i)] = float(std::pow(i / 65535.0, kHlgGamma - 1));
    return t;
  }();
  return table;
}

// Linear light 0..1 in 65536 steps to the sRGB curve's 8-bit value.
const std::vector<std::uint8_t>& SrgbTable() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kFineSteps);
    for (int i = 0; i < kFineSteps; ++i) {
      const double v = i / 65535.0;
      const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[std::size_t(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    }
    return t;
  }();
  return table;
}

std::uint8_t ToSrgb(const std::vector<std::uint8_t>& table, float v) {
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  // Rounds to the nearest of the 65536 steps: 0.5 gives index 32768.
  return table[std::size_t(clamped * 65535.0f + 0.5f)];
}

}  // namespace

double PqToNits(double signal) {
  // At signal 1, e = 1 and (1 - c1) / (c2 - c3) is exactly 1, giving 10000 nits; any e below c1
  // gives 0.
  const double e = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kPqM2);
  const double y = std::pow(std::max(e - kPqC1, 0.0) / (kPqC2 - kPqC3 * e), 1 / kPqM1);
  return y * kPqPeakNits;
}

double NitsToPq(double nits) {
  const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kPqM1);
  return std::pow((kPqC1 + kPqC2 * y) / (1 + kPqC3 * y), kPqM2);
}

double HlgToScene(double signal) {
  const double e = std::clamp(signal, 0.0, 1.0);
  if (e <= 0.5) return e * e / 3;
  // At e = 0.5 this branch gives (4a + b) / 12 = 1/12, since c makes exp((0.5 - c) / a) equal 4a,
  // so the two pieces meet.
  return (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12;
}

double SourcePeakNits(HdrTransfer transfer, const HdrLightLevels& levels) {
  if (transfer == HdrTransfer::kHlg) return kHlgPeakNits;
  double peak = kDefaultHdrPeakNits;
  // MaxCLL wins over the mastering display: with MaxCLL 0 and a 4000-nit display the peak is 4000;
  // a MaxCLL of 50 is raised to 203.
  if (levels.max_content_nits > 0) {
    peak = levels.max_content_nits;
  } else if (levels.mastering_peak_nits > 0) {
    peak = levels.mastering_peak_nits;
  }
  return std::clamp(peak, kReferenceWhiteNits, kPqPeakNits);
}

double Bt2390Eetf(double nits, double source_peak, double target_peak) {
  if (nits <= 0) return 0;
  if (source_peak <= target_peak) return std::min(nits, source_peak);
  if (nits >= source_peak) return target_peak;
  const double source_pq = NitsToPq(source_peak);
  const double max_lum = NitsToPq(target_peak) / source_pq;
  // With source 1000 and target 203 nits, PQ values near 0.75 and 0.58 give max_lum about 0.77 and
  // a knee about 0.66, so light below roughly 90 nits passes unchanged.
  const double knee = 1.5 * max_lum - 0.5;
  const double e1 = NitsToPq(nits) / source_pq;
  double e2 = e1;
  if (e1 >= knee) {
    const double t = (e1 - knee) / (1 - knee);
    const double t2 = t * t, t3 = t2 * t;
    // Hermite curve from the knee with slope 1 to (1, max_lum) with slope 0: t = 1 lands on the
    // target peak.
    e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) +
         (-2 * t3 + 3 * t2) * max_lum;
  }
  return PqToNits(e2 * source_pq);
}

HdrToSdr::HdrToSdr(HdrTransfer transfer, const Primaries& primaries, double source_peak_nits)
    : transfer_(transfer),
      signal_to_light_(transfer == HdrTransfer::kPq ? &PqTable() : &HlgTable()),
      srgb_(&SrgbTable()),
      gain_(kGainSteps + 1),
      peak_nits_(float(source_peak_nits)),
      gain_scale_(float(kGainSteps / source_peak_nits)) {
  // gain_[i] turns a maxRGB of m nits into EETF(m) / 203, relative light where 1 is reference
  // white; i = 0 takes the limit 1/203, where the EETF is the identity.
  for (int i = 0; i <= kGainSteps; ++i) {
    const double m = source_peak_nits * i / kGainSteps;
    gain_[std::size_t(i)] =
        i == 0
            ? float(1 / kReferenceWhiteNits)
            : float(Bt2390Eetf(m, source_peak_nits, kReferenceWhiteNits) / m / kReferenceWhiteNits);
  }
  const Primaries& source = ValidPrimaries(primaries) ? primaries : kBt2020Primaries;
  const Matrix to_xyz = RgbToXyz(source);
  // One matrix takes source RGB through XYZ to BT.709 RGB.
  const Matrix to_709 = Multiply(Inverse(RgbToXyz(kBt709Primaries)), to_xyz);
  for (std::size_t k = 0; k < 9; ++k) to_709_[k] = float(to_709[k]);
  for (std::size_t k = 0; k < 3; ++k) source_luma_[k] = float(to_xyz[3 + k]);
  // PQ light rises with the code, so each code's gain is computed once here; HLG light depends on
  // the OOTF's luminance, so its gain is computed per pixel.
  if (transfer == HdrTransfer::kPq) {
    gain_by_code_.resize(kSignalSteps);
    for (int i = 0; i < kSignalSteps; ++i)
      gain_by_code_[std::size_t(i)] = Gain((*signal_to_light_)[std::size_t(i)]);
  }
}

float HdrToSdr::Gain(float max_nits) const {
  // From the source's peak on, everything lands on the target's peak.
  if (max_nits >= peak_nits_) return 1.0f / max_nits;
  // Linear interpolation between steps of peak / 4096 nits: with a 1000-nit peak, 500 nits gives
  // at = 2048 and f = 0, so exactly gain_[2048].
  const float at = max_nits * gain_scale_;
  const int i = static_cast<int>(at);
  const float f = at - float(i);
  return gain_[std::size_t(i)] + (gain_[std::size_t(i) + 1] - gain_[std::size_t(i)]) * f;
}

namespace {

// BT.709 luminance, for moving colours outside the sRGB gamut toward gray.
constexpr float kY709[3] = {0.2126f, 0.7152f, 0.0722f};

// Relative linear light (1 = reference white) on the source's primaries, to B, G, R bytes.
inline void ToBgr(const std::array<float, 9>& m, const std::vector<std::uint8_t>& srgb, float r,
                  float g, float b, std::uint8_t* bgr) {
  float r7 = m[0] * r + m[1] * g + m[2] * b;
  float g7 = m[3] * r + m[4] * g + m[5] * b;
  float b7 = m[6] * r + m[7] * g + m[8] * b;
  const float low = std::min({r7, g7, b7});
  const float high = std::max({r7, g7, b7});
  // Outside the BT.709 gamut, the colour is blended toward its own luminance y just far enough
  // that the lowest channel reaches 0 or the highest reaches 1.
  if (low < 0 || high > 1) {
    const float y = std::clamp(kY709[0] * r7 + kY709[1] * g7 + kY709[2] * b7, 0.0f, 1.0f);
    float t = 1;
    if (low < 0) t = std::min(t, y / (y - low));
    if (high > 1) t = std::min(t, (1 - y) / (high - y));
    // For 1.2, 0.5, 0.5, y is about 0.649 and t about 0.637, so red lands on 1.0 while the hue's
    // direction from gray is kept.
    r7 = y + t * (r7 - y);
    g7 = y + t * (g7 - y);
    b7 = y + t * (b7 - y);
  }
  bgr[0] = ToSrgb(srgb, b7);
  bgr[1] = ToSrgb(srgb, g7);
  bgr[2] = ToSrgb(srgb, r7);
}

}  // namespace

void HdrToSdr::MapRow(const std::uint16_t* rgb, std::uint8_t* bgr, int count) const {
  const std::vector<float>& light = *signal_to_light_;
  const std::vector<std::uint8_t>& srgb = *srgb_;
  // Samples past the signal's range (none come from libavif) read the table's last entry.
  constexpr std::uint16_t kTop = kSignalSteps - 1;
  if (transfer_ == HdrTransfer::kPq) {
    // The largest light comes from the largest code: the gain is looked up by code.
    for (int x = 0; x < count; ++x, rgb += 3, bgr += 3) {
      const std::uint16_t r = std::min(rgb[0], kTop), g = std::min(rgb[1], kTop),
                          b = std::min(rgb[2], kTop);
      const float k = gain_by_code_[std::max({r, g, b})];
      ToBgr(to_709_, srgb, light[r] * k, light[g] * k, light[b] * k, bgr);
    }
    return;
  }
  const std::vector<float>& ootf = HlgOotfTable();
  for (int x = 0; x < count; ++x, rgb += 3, bgr += 3) {
    float r = light[std::min(rgb[0], kTop)], g = light[std::min(rgb[1], kTop)],
          b = light[std::min(rgb[2], kTop)];
    // The OOTF: scene light to display light on a 1000-nit display.
    const float ys = source_luma_[0] * r + source_luma_[1] * g + source_luma_[2] * b;
    // Each channel is multiplied by 1000 * Ys^0.2, so a white at Ys = 1 reaches 1000 display nits.
    const float scale =
        float(kHlgPeakNits) * ootf[std::size_t(std::clamp(ys, 0.0f, 1.0f) * 65535.0f + 0.5f)];
    r *= scale;
    g *= scale;
    b *= scale;
    // The same EETF gain as the PQ path, taken on the brightest channel in display nits.
    const float k = Gain(std::max({r, g, b}));
    ToBgr(to_709_, srgb, r * k, g * k, b * k, bgr);
  }
}

}  // namespace kestrello
