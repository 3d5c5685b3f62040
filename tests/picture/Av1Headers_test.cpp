#include "picture/Av1Headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrello {
namespace {

// Headers written bit by bit, as an encoder would. libavif's encoder writes still
// pictures with a reduced sequence header and image sequences with a full one (the
// reader's tests decode those); these cover the frames an encoder may write otherwise.
class Bits {
 public:
  Bits& Put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes((bits_.size() + 7) / 8);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) bytes[i / 8] |= std::uint8_t(0x80 >> (i % 8));
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

constexpr int kSequenceHeaderObu = 1;
constexpr int kFrameHeaderObu = 3;

struct Layer {
  int temporal = -1;  // -1: no extension header
  int spatial = 0;
};

std::vector<std::uint8_t> Obu(int type, const Bits& bits, Layer layer = {}) {
  const std::vector<std::uint8_t> payload = bits.Bytes();
  std::vector<std::uint8_t> obu = {std::uint8_t(type << 3 | 0x02 | (layer.temporal >= 0 ? 4 : 0))};
  if (layer.temporal >= 0) obu.push_back(std::uint8_t(layer.temporal << 5 | layer.spatial << 3));
  obu.push_back(std::uint8_t(payload.size()));  // below 128: one byte of leb128
  obu.insert(obu.end(), payload.begin(), payload.end());
  return obu;
}

struct Sequence {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  bool decoder_model = false;  // timing and decoder model fields, in sequence and frames
  std::vector<std::uint32_t> operating_points = {0};
};

// A full sequence header: 16-bit frame sizes, 7-bit order hints, screen content tools
// chosen per frame. What follows the fields a frame header needs is left out.
std::vector<std::uint8_t> SequenceHeaderObu(const Sequence& s) {
  Bits b;
  b.Put(0, 3).Put(0, 1).Put(0, 1);  // seq_profile, still_picture, reduced_still_picture_header
  b.Put(s.decoder_model, 1);        // timing_info_present_flag
  if (s.decoder_model) {
    b.Put(1, 32).Put(60, 32).Put(0, 1);          // ticks, time scale, no equal picture interval
    b.Put(1, 1);                                 // decoder_model_info_present_flag
    b.Put(9, 5).Put(1, 32).Put(4, 5).Put(5, 5);  // delays of 10 bits, removal 5, presentation 6
  }
  b.Put(0, 1);  // initial_display_delay_present_flag
  b.Put(std::uint32_t(s.operating_points.size() - 1), 5);
  for (const std::uint32_t idc : s.operating_points) {
    b.Put(idc, 12).Put(8, 5).Put(0, 1);  // operating_point_idc, seq_level_idx, seq_tier
    if (s.decoder_model) b.Put(1, 1).Put(0, 10).Put(0, 10).Put(0, 1);
  }
  b.Put(15, 4).Put(15, 4).Put(s.width - 1, 16).Put(s.height - 1, 16);
  b.Put(0, 1);            // frame_id_numbers_present_flag
  b.Put(0, 3).Put(0, 4);  // superblocks, intra filters; compound, warped, dual filter
  b.Put(1, 1).Put(0, 2);  // enable_order_hint, jnt_comp, ref_frame_mvs
  b.Put(1, 1).Put(1, 1);  // screen content tools and integer motion vectors: per frame
  b.Put(6, 3);            // order_hint_bits_minus_1
  b.Put(0, 3);            // superres, cdef, restoration
  return Obu(kSequenceHeaderObu, b);
}

struct Frame {
  std::uint32_t type = 0;  // key, inter, intra-only, switch
  bool show = true;
  int show_existing = -1;   // a slot: the frame shown again
  std::uint32_t width = 0;  // 0: the sequence's size
  std::uint32_t height = 0;
  std::uint32_t refresh = 0xFF;
  std::vector<std::uint32_t> refs = {0, 0, 0, 0, 0, 0, 0};
  int found_ref = -1;  // an inter frame sized as refs[found_ref]
  Layer layer;
};

constexpr std::uint32_t kKey = 0;
constexpr std::uint32_t kInter = 1;
constexpr std::uint32_t kIntraOnly = 2;

Frame Sized(std::uint32_t type, std::uint32_t width, std::uint32_t height) {
  Frame f;
  f.type = type;
  f.width = width;
  f.height = height;
  return f;
}

std::vector<std::uint8_t> FrameHeaderObu(const Frame& f, const Sequence& s) {
  Bits b;
  b.Put(f.show_existing >= 0, 1);
  if (f.show_existing >= 0) {
    b.Put(std::uint32_t(f.show_existing), 3);
    return Obu(kFrameHeaderObu, b, f.layer);
  }
  const bool intra = f.type == kKey || f.type == kIntraOnly;
  const bool key_shown = f.type == kKey && f.show;
  b.Put(f.type, 2).Put(f.show, 1);
  if (f.show && s.decoder_model) b.Put(0, 6);  // frame_presentation_time
  if (!f.show) b.Put(1, 1);                    // showable_frame
  if (!key_shown) b.Put(0, 1);                 // error_resilient_mode
  b.Put(0, 1).Put(0, 1);                       // disable_cdf_update, no screen content tools
  const bool size_override = f.width != 0 || f.found_ref >= 0;
  b.Put(size_override, 1).Put(0, 7);  // frame_size_override_flag, order_hint
  if (!intra) b.Put(0, 3);            // primary_ref_frame
  if (s.decoder_model) {
    b.Put(1, 1);  // buffer_removal_time_present_flag: one time for each operating point
    for (const std::uint32_t idc : s.operating_points) {
      const bool in_point = idc == 0 || (((idc >> std::max(f.layer.temporal, 0)) & 1) != 0 &&
                                         ((idc >> (f.layer.spatial + 8)) & 1) != 0);
      if (in_point) b.Put(0, 5);
    }
  }
  if (!key_shown) b.Put(f.refresh, 8);
  if (!intra) {
    b.Put(0, 1);  // frame_refs_short_signaling
    for (const std::uint32_t ref : f.refs) b.Put(ref, 3);
    for (int i = 0; i < 7 && f.found_ref >= 0 && size_override; ++i) {
      b.Put(i == f.found_ref, 1);
      if (i == f.found_ref) return Obu(kFrameHeaderObu, b, f.layer);
    }
    if (size_override) {
      for (int i = 0; i < 7; ++i) b.Put(0, 1);  // found_ref
    }
  }
  if (size_override) b.Put(f.width - 1, 16).Put(f.height - 1, 16);
  b.Put(0, 1);  // render_and_frame_size_different
  return Obu(kFrameHeaderObu, b, f.layer);
}

std::vector<std::uint8_t> Stream(const Sequence& s, const std::vector<Frame>& frames) {
  std::vector<std::uint8_t> bytes = SequenceHeaderObu(s);
  for (const Frame& f : frames) {
    const std::vector<std::uint8_t> obu = FrameHeaderObu(f, s);
    bytes.insert(bytes.end(), obu.begin(), obu.end());
  }
  return bytes;
}

std::string Text(const std::optional<Av1PictureSize>& size) {
  if (!size) return "unknown";
  return std::to_string(size->width) + " x " + std::to_string(size->height);
}

// The picture a decoder shows is the last frame shown: of the sequence's size, of its
// own, one shown again from a slot, one sized as a reference, and only the layers of
// the operating point shown.
TEST(Av1Headers, TheSizeOfTheLastFrameShown) {
  Sequence plain;
  Sequence timed;
  timed.decoder_model = true;
  Sequence base_layer;  // operating point 0: spatial layer 0 only
  base_layer.operating_points = {0x101, 0x301};
  Sequence both_layers;
  both_layers.operating_points = {0x301};
  const Frame key;
  const Frame key_16 = Sized(kKey, 16, 16);
  Frame hidden_intra = Sized(kIntraOnly, 640, 480);
  hidden_intra.show = false;
  hidden_intra.refresh = 0x08;
  Frame shown_again;
  shown_again.show_existing = 3;
  Frame inter_from_slot_3;
  inter_from_slot_3.type = kInter;
  inter_from_slot_3.refs = {0, 0, 3, 0, 0, 0, 0};
  inter_from_slot_3.found_ref = 2;
  inter_from_slot_3.refresh = 0;
  Frame inter_800 = Sized(kInter, 800, 600);
  inter_800.refresh = 0;
  Frame base = Sized(kKey, 320, 240);
  base.layer = {0, 0};
  Frame enhancement = Sized(kIntraOnly, 640, 480);
  enhancement.refresh = 0x02;
  enhancement.layer = {0, 1};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<Av1PictureSize> size;
  };
  const Case cases[] = {
      {"key frame of the sequence's size", Stream(plain, {key}), Av1PictureSize{1920, 1080}},
      {"key frame of its own size", Stream(plain, {key_16}), Av1PictureSize{16, 16}},
      {"with timing and a decoder model", Stream(timed, {key_16}), Av1PictureSize{16, 16}},
      {"hidden frame shown again", Stream(plain, {key, hidden_intra, shown_again}),
       Av1PictureSize{640, 480}},
      {"inter frame sized as its reference", Stream(plain, {key, hidden_intra, inter_from_slot_3}),
       Av1PictureSize{640, 480}},
      {"inter frame of its own size", Stream(plain, {key, inter_800}), Av1PictureSize{800, 600}},
      {"layer outside the operating point", Stream(base_layer, {base, enhancement}),
       Av1PictureSize{320, 240}},
      {"both layers in the operating point", Stream(both_layers, {base, enhancement}),
       Av1PictureSize{640, 480}},
      {"no frame shown", Stream(plain, {hidden_intra}), std::nullopt},
      {"no sequence header", FrameHeaderObu(key, plain), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Av1ShownPictureSize(nullptr, 0, c.bytes.data(), c.bytes.size())), Text(c.size));
  }
}

// The configuration box's sequence header serves data that has none; headers cut short
// or damaged tell nothing.
TEST(Av1Headers, SequenceHeaderFromTheConfigurationAndDamage) {
  const Sequence plain;
  const std::vector<std::uint8_t> sequence = SequenceHeaderObu(plain);
  const std::vector<std::uint8_t> frame = FrameHeaderObu(Sized(kKey, 64, 48), plain);
  EXPECT_EQ(Text(Av1ShownPictureSize(sequence.data(), sequence.size(), frame.data(), frame.size())),
            "64 x 48");

  const std::vector<std::uint8_t> whole = Stream(plain, {Sized(kKey, 64, 48)});
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(Av1ShownPictureSize(nullptr, 0, whole.data(), cut));
  }
  std::vector<std::uint8_t> forbidden_bit = whole;
  forbidden_bit[0] |= 0x80;
  EXPECT_FALSE(Av1ShownPictureSize(nullptr, 0, forbidden_bit.data(), forbidden_bit.size()));
}

}  // namespace
}  // namespace kestrello
