/*
 * Walks AV1 OBUs far enough to learn the size of the last shown frame, without decoding. ReadObus
 * splits the bytes into OBUs, parses a sequence header into Frames, and reads each frame header in
 * the first operating point only as far as the frame size. Frames records the size held in each of
 * the eight reference slots, so a frame that borrows a reference's size, or re-shows a slot, gets
 * that size. Av1ShownPictureSize passes the configuration OBUs and then the item's OBUs through a
 * single Frames, so a sequence header from either one serves.
 */
#include "picture/Av1Headers.h"

#include <array>

namespace kestrello {
namespace {

// Values of the obu_type field.
constexpr int kSequenceHeader = 1;
constexpr int kFrameHeader = 3;
constexpr int kFrame = 6;

// Values of frame_type; 1 (inter) is the only one without a name.
constexpr std::uint32_t kKeyFrame = 0;
constexpr std::uint32_t kIntraOnlyFrame = 2;
constexpr std::uint32_t kSwitchFrame = 3;
constexpr std::uint32_t kSelect = 2;  // SELECT_SCREEN_CONTENT_TOOLS, SELECT_INTEGER_MV
// refresh_frame_flags with all eight slots set.
constexpr std::uint32_t kAllFrames = 0xFF;
constexpr int kRefsPerFrame = 7;

// Bits most significant first; reading past the end reads zeros and marks the reader.
class BitReader {
 public:
  // bits_ counts bits, so three bytes allow 24 one-bit reads.
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}

  std::uint32_t Bits(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      // After the end the value is dropped and 0 is returned. Later reads fail the same way, so
      // callers check Failed() once after a run of reads.
      if (at_ >= bits_) {
        failed_ = true;
        return 0;
      }
      // For example, byte 0xA0 read from at_ = 0 gives 1, then 0, then 1.
      value = value << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
      ++at_;
    }
    return value;
  }
  bool Flag() { return Bits(1) != 0; }
  // An unsigned Exp-Golomb number: only skipped.
  void SkipUvlc() {
    int zeros = 0;
    while (!Flag()) {
      // A run of 32 zeros would not fit in 32 bits. The failed_ test also ends the loop at the end
      // of the data, where Flag keeps returning 0.
      if (failed_ || ++zeros >= 32) {
        failed_ = true;
        return;
      }
    }
    // The value bits, as many as the leading zeros; 001xx has two.
    Bits(zeros);
  }
  bool Failed() const { return failed_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// What the frame headers need of the sequence header.
struct SequenceHeader {
  bool reduced = false;  // reduced_still_picture_header
  bool decoder_model = false;
  bool equal_picture_interval = false;
  int buffer_removal_time_bits = 0;
  int presentation_time_bits = 0;
  // Up to 32 (5 bits plus 1), which the arrays below hold.
  int operating_points = 1;
  std::array<std::uint32_t, 32> operating_point_idc{};
  std::array<bool, 32> decoder_model_for_point{};
  int frame_width_bits = 0;
  int frame_height_bits = 0;
  Av1PictureSize max_size;
  bool frame_ids = false;
  int frame_id_bits = 0;
  int delta_frame_id_bits = 0;
  // Stays kSelect unless the header fixes it; the frame header then reads a bit of its own.
  std::uint32_t screen_content_tools = kSelect;
  std::uint32_t integer_mv = kSelect;
  bool order_hint = false;
  int order_hint_bits = 0;
};

std::optional<SequenceHeader> ReadSequenceHeader(BitReader& b) {
  SequenceHeader s;
  // seq_profile (3 bits) and still_picture (1 bit) are not needed.
  b.Bits(4);  // seq_profile, still_picture
  s.reduced = b.Flag();
  if (s.reduced) {
    b.Bits(5);  // seq_level_idx
  } else {
    int buffer_delay_bits = 0;
    if (b.Flag()) {  // timing_info_present_flag
      b.Bits(32);    // num_units_in_display_tick
      b.Bits(32);    // time_scale
      s.equal_picture_interval = b.Flag();
      if (s.equal_picture_interval) b.SkipUvlc();
      s.decoder_model = b.Flag();
      if (s.decoder_model) {
        // Kept for the per-point delays read below.
        buffer_delay_bits = int(b.Bits(5)) + 1;
        b.Bits(32);  // num_units_in_decoding_tick
        s.buffer_removal_time_bits = int(b.Bits(5)) + 1;
        s.presentation_time_bits = int(b.Bits(5)) + 1;
      }
    }
    const bool initial_display_delay = b.Flag();
    s.operating_points = int(b.Bits(5)) + 1;
    for (int i = 0; i < s.operating_points; ++i) {
      s.operating_point_idc[std::size_t(i)] = b.Bits(12);
      // Only levels above 7 carry a tier bit.
      if (b.Bits(5) > 7) b.Flag();  // seq_level_idx, seq_tier
      if (s.decoder_model) {
        s.decoder_model_for_point[std::size_t(i)] = b.Flag();
        if (s.decoder_model_for_point[std::size_t(i)]) {
          b.Bits(buffer_delay_bits);  // decoder_buffer_delay
          b.Bits(buffer_delay_bits);  // encoder_buffer_delay
          b.Flag();                   // low_delay_mode_flag
        }
      }
      // initial_display_delay_present_for_this_op, then a 4-bit delay when it is set.
      if (initial_display_delay && b.Flag()) b.Bits(4);
    }
  }
  s.frame_width_bits = int(b.Bits(4)) + 1;
  s.frame_height_bits = int(b.Bits(4)) + 1;
  // For example, with frame_width_bits 12 and a field of 1919, max_size.width is 1920.
  s.max_size.width = b.Bits(s.frame_width_bits) + 1;
  s.max_size.height = b.Bits(s.frame_height_bits) + 1;
  if (!s.reduced) s.frame_ids = b.Flag();
  if (s.frame_ids) {
    s.delta_frame_id_bits = int(b.Bits(4)) + 2;
    // For example, fields 5 and 2 give 7 bits of delta and 2 + 1 + 7 = 10 bits of frame id.
    s.frame_id_bits = int(b.Bits(3)) + 1 + s.delta_frame_id_bits;
  }
  b.Bits(3);  // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
  if (!s.reduced) {
    b.Bits(4);  // interintra and masked compound, warped motion, dual filter
    s.order_hint = b.Flag();
    if (s.order_hint) b.Bits(2);  // enable_jnt_comp, enable_ref_frame_mvs
    // When seq_choose_screen_content_tools is clear, a fixed bit follows; when set, the value
    // stays kSelect.
    if (!b.Flag()) s.screen_content_tools = b.Bits(1);
    // Integer motion vectors are signalled only when screen content tools may be on.
    if (s.screen_content_tools > 0 && !b.Flag()) s.integer_mv = b.Bits(1);
    if (s.order_hint) s.order_hint_bits = int(b.Bits(3)) + 1;
  }
  // What follows (super-resolution, filters, colour) leaves the decoded size as it is:
  // super-resolution upscales the coded width back to the frame's.
  if (b.Failed()) return std::nullopt;
  return s;
}

// The frames the decoder has made: their sizes in the reference slots, and the size of
// the last one shown. An unknown size is nullopt.
struct Frames {
  std::optional<SequenceHeader> sequence;
  // Each slot is nullopt until a frame refreshes it, and again when the size written to it was
  // unknown.
  std::array<std::optional<Av1PictureSize>, 8> slots;
  // Tells "no frame shown" apart from "a frame shown whose size is unknown".
  bool shown_any = false;
  std::optional<Av1PictureSize> shown;
};

// Without frame_size_override_flag a frame has the sequence's maximum size; otherwise its size
// follows, with the same bit counts.
Av1PictureSize FrameSize(BitReader& b, const SequenceHeader& s, bool size_override) {
  if (!size_override) return s.max_size;
  Av1PictureSize size;
  size.width = b.Bits(s.frame_width_bits) + 1;
  size.height = b.Bits(s.frame_height_bits) + 1;
  return size;
}

// The uncompressed header as far as the frame's size; false when it is cut short.
bool ReadFrameHeader(BitReader& b, int temporal_id, int spatial_id, Frames& frames) {
  // ReadObus calls this only after a sequence header is present.
  const SequenceHeader& s = *frames.sequence;
  std::uint32_t type = kKeyFrame;
  bool show = true;
  // Reduced headers and shown key frames are error resilient without reading a bit.
  bool error_resilient = true;
  if (!s.reduced) {
    if (b.Flag()) {  // show_existing_frame
      // frame_to_show_map_idx: no new frame, only the slot's size shown again, which may be
      // unknown.
      const std::uint32_t slot = b.Bits(3);
      if (b.Failed()) return false;
      frames.shown_any = true;
      frames.shown = frames.slots[slot];
      return true;
    }
    type = b.Bits(2);
    show = b.Flag();
    // temporal_point_info.
    if (show && s.decoder_model && !s.equal_picture_interval) b.Bits(s.presentation_time_bits);
    if (!show) b.Flag();  // showable_frame
    if (type != kSwitchFrame && !(type == kKeyFrame && show)) error_resilient = b.Flag();
  }
  const bool intra = type == kKeyFrame || type == kIntraOnlyFrame;
  b.Flag();  // disable_cdf_update
  const std::uint32_t screen_content =
      s.screen_content_tools == kSelect ? b.Bits(1) : s.screen_content_tools;
  if (screen_content != 0 && s.integer_mv == kSelect) b.Flag();  // force_integer_mv
  if (s.frame_ids) b.Bits(s.frame_id_bits);                      // current_frame_id
  // A switch frame always carries an explicit size; a reduced header never overrides.
  bool size_override = type == kSwitchFrame;
  if (type != kSwitchFrame && !s.reduced) size_override = b.Flag();
  // order_hint; its width is 0 when order hints are off, and then nothing is read.
  b.Bits(s.order_hint_bits);
  if (!intra && !error_resilient) b.Bits(3);  // primary_ref_frame
  if (s.decoder_model && b.Flag()) {          // buffer_removal_time_present_flag
    for (int point = 0; point < s.operating_points; ++point) {
      if (!s.decoder_model_for_point[std::size_t(point)]) continue;
      const std::uint32_t idc = s.operating_point_idc[std::size_t(point)];
      // An idc of 0 covers every layer. Otherwise bit temporal_id and bit 8 + spatial_id must both
      // be set; for example, 0x103 covers temporal layers 0 and 1 of spatial layer 0.
      if (idc == 0 || (((idc >> temporal_id) & 1) != 0 && ((idc >> (spatial_id + 8)) & 1) != 0)) {
        b.Bits(s.buffer_removal_time_bits);
      }
    }
  }
  const std::uint32_t refresh =
      type == kSwitchFrame || (type == kKeyFrame && show) ? kAllFrames : b.Bits(8);
  // ref_order_hint is read for every frame except an intra frame that refreshes all slots.
  if ((!intra || refresh != kAllFrames) && error_resilient && s.order_hint) {
    for (int i = 0; i < 8; ++i) b.Bits(s.order_hint_bits);  // ref_order_hint
  }

  std::optional<Av1PictureSize> size;
  if (intra) {
    size = FrameSize(b, s, size_override);
  } else {
    // The references: a size taken from one of them is that frame's.
    const bool short_signaling = s.order_hint && b.Flag();
    if (short_signaling) b.Bits(6);  // last_frame_idx, gold_frame_idx
    std::array<std::uint32_t, kRefsPerFrame> refs{};
    for (std::uint32_t& ref : refs) {
      if (!short_signaling) ref = b.Bits(3);
      if (s.frame_ids) b.Bits(s.delta_frame_id_bits);  // delta_frame_id_minus_1
    }
    bool found = false;
    // found_ref flags are present only when the size is overridden and the frame is not error
    // resilient.
    if (size_override && !error_resilient) {
      for (const std::uint32_t ref : refs) {
        if (b.Flag()) {  // found_ref
          found = true;
          // With short signalling the references are derived, which is not followed here.
          if (!short_signaling) size = frames.slots[ref];
          // Under short signalling, size stays nullopt, so the frame's size counts as unknown.
          break;
        }
      }
    }
    // No reference matched, or none could: the explicit size or the sequence maximum.
    if (!found) size = FrameSize(b, s, size_override);
  }
  if (b.Failed()) return false;
  // Each set bit stores this frame's size in that slot; 0x05 writes slots 0 and 2.
  for (std::size_t i = 0; i < frames.slots.size(); ++i) {
    if ((refresh >> i) & 1) frames.slots[i] = size;
  }
  // A hidden frame only fills slots; a later show_existing_frame can show it.
  if (show) {
    frames.shown_any = true;
    frames.shown = size;
  }
  return true;
}

// Walks the OBUs of [data, data + size); false when they are damaged.
bool ReadObus(const std::uint8_t* data, std::size_t size, Frames& frames) {
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t header = data[at++];
    if (header & 0x80) return false;  // obu_forbidden_bit
    const int type = (header >> 3) & 0xF;
    int temporal_id = 0;
    int spatial_id = 0;
    const bool extension = (header & 0x04) != 0;
    if (extension) {
      if (at >= size) return false;
      // temporal_id is the top 3 bits and spatial_id the next 2.
      temporal_id = data[at] >> 5;
      spatial_id = (data[at] >> 3) & 3;
      ++at;
    }
    // Without a size field the OBU runs to the end of the data.
    std::uint64_t length = size - at;
    if (header & 0x02) {  // obu_has_size_field: leb128
      length = 0;
      for (int i = 0;; ++i) {
        // A length of more than 8 leb128 bytes, or one running past the data, counts as damage.
        if (i == 8 || at >= size) return false;
        const std::uint8_t byte = data[at++];
        // Seven bits per byte, low group first: bytes 0x96 0x01 give 22 + 128 = 150.
        length |= std::uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) break;
      }
      if (length > size - at) return false;
    }
    BitReader b(data + at, static_cast<std::size_t>(length));
    // The position moves past the OBU before its type is examined, so skipped types and dropped
    // layers need no further step.
    at += static_cast<std::size_t>(length);
    if (type == kSequenceHeader) {
      // A later sequence header replaces the earlier one; the slots are kept.
      frames.sequence = ReadSequenceHeader(b);
      if (!frames.sequence) return false;
    } else if (type == kFrameHeader || type == kFrame) {
      // A frame header that comes before any sequence header cannot be read.
      if (!frames.sequence) return false;
      // A layer outside the operating point the decoder shows (the first) is dropped.
      const std::uint32_t idc = frames.sequence->operating_point_idc[0];
      if (extension && idc != 0 &&
          (((idc >> temporal_id) & 1) == 0 || ((idc >> (spatial_id + 8)) & 1) == 0)) {
        continue;
      }
      if (!ReadFrameHeader(b, temporal_id, spatial_id, frames)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Av1PictureSize> Av1ShownPictureSize(const std::uint8_t* config,
                                                  std::size_t config_size, const std::uint8_t* data,
                                                  std::size_t size) {
  Frames frames;
  // Damage in either run gives nullopt.
  if (!ReadObus(config, config_size, frames) || !ReadObus(data, size, frames)) {
    return std::nullopt;
  }
  if (!frames.shown_any) return std::nullopt;
  // This can still be nullopt when the last shown frame's size was unknown.
  return frames.shown;
}

}  // namespace kestrello
