// The ledger finds a kept screenshot up to date while its settings and
// kPictureOutputVersion are those its picture was made with. So what the writers make of a
// picture is pinned here: a row that fails means that pictures made now differ from those
// made before, and kPictureOutputVersion must be raised with the new figures, or every
// earlier picture stays as the old writer made it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PassTest_support.h"
#include "convert/ConversionLedger.h"
#include "convert/ConverterTable.h"
#include "picture/ResizeBitmap.h"

namespace kestrello {
namespace {

using enum PictureFormat;

std::string Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016jx", std::uintmax_t(hash));
  return text;
}

TEST(PictureOutputVersionTest, WritersMakeWhatTheyMadeForThisVersion) {
  ASSERT_EQ(kPictureOutputVersion, 1) << "pin the figures of the new version below";
  struct Row {
    PictureFormat format;
    int quality;
    bool resized;
    const char* hash;
  };
  const Row rows[] = {
      {kJpg, 85, false, "22a97b0447957c36"},  {kJpg, 85, true, "6ea2256df7cd54d8"},
      {kBmp, 0, false, "b45188aa8b1c3fcf"},   {kTga, 0, false, "e7a903b9286875d6"},
      {kPng, 0, false, "9ed8a402e61d62d7"},   {kPng, 0, true, "fa9315ee14168f1d"},
      {kWebp, 80, false, "f49e58cf824151a8"}, {kWebp, 100, false, "361a941c9899722c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(FormatName(row.format)) + " quality " + std::to_string(row.quality) +
                 (row.resized ? " resized" : ""));
    const Converter* converter = FindConverter(kBmp, row.format);
    ASSERT_NE(converter, nullptr);
    PassObjects objects;
    PreparePassObjects(*converter, objects);
    objects.picture = TestPicture(37, 23);
    if (row.resized) ResizeBitmap(objects.picture, 20, 11);
    objects.quality = row.quality;
    VectorSink sink;
    converter->write(objects, sink);
    EXPECT_EQ(Fnv1a(sink.bytes), row.hash);
  }
}

}  // namespace
}  // namespace kestrello
