#include "picture/HdrToSdr.h"

#include <gtest/gtest.h>

namespace kestrello {
namespace {

TEST(HdrToSdr, PqCurveMatchesItsPublishedValues) {
  // ST 2084 / BT.2408: 100 nits at 50.8 %, 203 nits at 58 %, 1000 nits at 75.2 %.
  EXPECT_NEAR(NitsToPq(100), 0.5081, 0.0005);
  EXPECT_NEAR(NitsToPq(203), 0.5807, 0.0005);
  EXPECT_NEAR(NitsToPq(1000), 0.7518, 0.0005);
  EXPECT_NEAR(NitsToPq(10000), 1.0, 1e-9);
  for (double nits : {0.01, 1.0, 26.0, 203.0, 4000.0}) {
    EXPECT_NEAR(PqToNits(NitsToPq(nits)), nits, nits * 1e-6);
  }
  // BT.2100 HLG: signal 0.5 is 1/12 of the scene's peak.
  EXPECT_NEAR(HlgToScene(0.5), 1.0 / 12, 1e-9);
  EXPECT_NEAR(HlgToScene(1.0), 1.0, 1e-6);
}

TEST(HdrToSdr, EetfKeepsShadowsAndBendsHighlightsOntoThePeak) {
  // Below the knee nothing changes; the source's peak lands on the target's; the curve
  // never falls.
  EXPECT_NEAR(Bt2390Eetf(26, 1000, 203), 26, 1e-6);
  EXPECT_NEAR(Bt2390Eetf(1000, 1000, 203), 203, 1e-6);
  EXPECT_EQ(Bt2390Eetf(5000, 1000, 203), 203);
  double last = 0;
  for (double nits = 1; nits <= 1000; nits *= 1.1) {
    const double mapped = Bt2390Eetf(nits, 1000, 203);
    EXPECT_GE(mapped, last);
    EXPECT_LE(mapped, 203);
    last = mapped;
  }
  // A source no brighter than the target is left alone.
  EXPECT_EQ(Bt2390Eetf(150, 203, 203), 150);
}

TEST(HdrToSdr, SourcePeakPrefersContentLightThenMasteringThenDefault) {
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kPq, {}), 1000);
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kPq, {600, 4000}), 600);
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kPq, {0, 4000}), 4000);
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kPq, {50, 0}), 203);
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kPq, {20000, 0}), 10000);
  EXPECT_EQ(SourcePeakNits(HdrTransfer::kHlg, {4000, 4000}), 1000);
}

TEST(HdrToSdr, BrighterSourcePeakDimsTheSameHighlight) {
  const auto code = [](double nits) {
    return std::uint16_t(NitsToPq(nits) * ((1 << kHdrSignalBits) - 1) + 0.5);
  };
  const std::uint16_t rgb[] = {code(500), code(500), code(500), code(26), code(26), code(26)};
  std::uint8_t from_1000[6], from_4000[6];
  HdrToSdr(HdrTransfer::kPq, kBt2020Primaries, 1000).MapRow(rgb, from_1000, 2);
  HdrToSdr(HdrTransfer::kPq, kBt2020Primaries, 4000).MapRow(rgb, from_4000, 2);
  EXPECT_NEAR(from_1000[0], 252.7, 1.0);
  EXPECT_NEAR(from_4000[0], 237.8, 1.0);
  EXPECT_EQ(from_1000[3], from_4000[3]);  // mid-gray sits below both knees
}

}  // namespace
}  // namespace kestrello
