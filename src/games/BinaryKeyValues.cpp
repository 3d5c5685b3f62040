/*
 * Decodes binary KeyValues bytes into the same KeyValues tree the text reader builds.
 * ReadBinaryKeyValues wraps the top-level entries in an unnamed block, and Reader walks the bytes
 * with one cursor, recursing into each nested node. Every value is turned into text: numbers
 * become decimal text and colours become four numbers. Any fault ends the read with a
 * KeyValuesError that names the byte offset.
 */
#include "games/BinaryKeyValues.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrello {
namespace {

// Each entry starts with one of these bytes; kEnd closes a node instead of starting an entry.
enum Type : unsigned char {
  kNode = 0x00,
  kText = 0x01,
  kInt32 = 0x02,
  kFloat32 = 0x03,
  kPointer = 0x04,
  kWideText = 0x05,
  kColour = 0x06,
  kUint64 = 0x07,
  kEnd = 0x08,
};

// Bytes are assembled least significant first, whatever the host's byte order: 01 00 00 80 gives
// 0x80000001.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The low word comes first: 01 00 00 00 02 00 00 00 gives 2 * 2^32 + 1 = 8589934593.
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// A key as a message shows it: control bytes would garble the line, and a damaged file's
// "key" may run for kilobytes.
std::string Shown(std::string_view key) {
  constexpr std::size_t kMax = 40;
  std::string shown = "\"";
  for (std::size_t i = 0; i < key.size() && i < kMax; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    // A tab or NUL shows as '?'. A key over 40 bytes keeps its first 40 and ends in "...".
    shown += c < 0x20 || c == 0x7F ? '?' : key[i];
  }
  return shown + (key.size() > kMax ? "...\"" : "\"");
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // The entries up to the end byte of the node whose type byte is at `open_at`
  // (the top level: `key` empty).
  std::vector<KeyValues> ReadNode(int depth, std::size_t open_at, const std::string& key) {
    // The top level is depth 1, so a node at depth kKeyValuesMaxDepth + 1 is refused, which bounds
    // the recursion on deeply nested data.
    if (depth > kKeyValuesMaxDepth) {
      Fail(open_at, "nodes nest deeper than " + std::to_string(kKeyValuesMaxDepth) + " levels");
    }
    std::vector<KeyValues> entries;
    for (;;) {
      // Each node, the top level too, must close with its own end byte; running out of data first
      // is an error.
      if (pos_ >= bytes_.size()) {
        Fail(pos_, depth == 1 ? std::string("the data ends before the end byte of the top level")
                              : "the data ends inside the node " + Shown(key) + " opened at byte " +
                                    std::to_string(open_at) + " (its end byte is missing)");
      }
      // Kept so that errors point at the entry's type byte, not at the key or value after it.
      const std::size_t type_at = pos_;
      const unsigned char type = Byte(pos_++);
      if (type == kEnd) return entries;
      KeyValues entry;
      // Every non-end type, even a refused or unknown one, has its key read first. A missing NUL
      // there is reported before the type is judged.
      entry.key = ReadText("a key");
      switch (type) {
        case kNode:
          entry.is_block = true;
          // The recursive call consumes the child's end byte, so pos_ resumes just after it.
          entry.children = ReadNode(depth + 1, type_at, entry.key);
          break;
        case kText: entry.value = ReadText("the text of " + Shown(entry.key)); break;
        case kInt32:
          // The cast gives the signed form: bytes FB FF FF FF become "-5".
          entry.value = std::to_string(static_cast<std::int32_t>(Le32(Take(4, entry.key))));
          break;
        case kFloat32:
          // The bits are reinterpreted as a float: bytes 00 00 80 3E are 0x3E800000, shown as
          // "0.25".
          entry.value = FloatText(std::bit_cast<float>(Le32(Take(4, entry.key))));
          break;
        case kColour: {
          const unsigned char* rgba = Take(4, entry.key);
          entry.value = std::to_string(rgba[0]) + ' ' + std::to_string(rgba[1]) + ' ' +
                        std::to_string(rgba[2]) + ' ' + std::to_string(rgba[3]);
          break;
        }
        case kUint64: entry.value = std::to_string(Le64(Take(8, entry.key))); break;
        // Fail never returns, so these cases need no break.
        case kPointer:
          Fail(type_at, "the value of " + Shown(entry.key) +
                            " is a pointer (type 0x04), which has no meaning in a file");
        case kWideText:
          Fail(type_at, "the value of " + Shown(entry.key) +
                            " is a wide text (type 0x05), which has no agreed layout");
        default: Fail(type_at, "the type byte " + Hex(type) + " is not a KeyValues type");
      }
      entries.push_back(std::move(entry));
    }
  }

 private:
  [[noreturn]] static void Fail(std::size_t at, const std::string& what) {
    throw KeyValuesError("byte " + std::to_string(at) + ": " + what);
  }

  static std::string Hex(unsigned char b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // One hex digit per nibble, upper case: 200 gives "0xC8".
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0x0F];
  }

  static std::string FloatText(float f) {
    char text[32];
    // Given only the value, to_chars writes the shortest text that reads back as the same float;
    // if it fails, the value is empty text.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, f);
    return ec == std::errc() ? std::string(text, end) : std::string();
  }

  unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  // The text up to the next NUL, which is passed.
  std::string ReadText(const std::string& what) {
    // Keys and texts may hold any byte except NUL; a missing NUL means the data was cut short.
    const std::size_t nul = bytes_.find('\0', pos_);
    if (nul == std::string_view::npos) {
      Fail(pos_, "the data ends inside " + what + " (its closing NUL is missing)");
    }
    std::string text(bytes_.substr(pos_, nul - pos_));
    pos_ = nul + 1;
    return text;
  }

  // The next `n` bytes, which are passed.
  const unsigned char* Take(std::size_t n, const std::string& key) {
    // pos_ never passes the size here, so the subtraction cannot wrap.
    if (bytes_.size() - pos_ < n) {
      Fail(pos_, "the data ends inside the " + std::to_string(n) + "-byte value of " + Shown(key));
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    pos_ += n;
    return p;
  }

  // A view, so the caller's bytes must outlive the Reader, and Take's pointers point into them.
  std::string_view bytes_;
  // The single cursor that every level of ReadNode advances.
  std::size_t pos_ = 0;
};

}  // namespace

KeyValues ReadBinaryKeyValues(std::string_view bytes) {
  KeyValues root;
  root.is_block = true;
  // Empty data gives an empty block rather than a missing-end-byte error.
  if (bytes.empty()) return root;
  // Bytes after the top level's end byte are left unread.
  root.children = Reader(bytes).ReadNode(1, 0, std::string());
  return root;
}

}  // namespace kestrello
