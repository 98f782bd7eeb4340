// The gzip framing of .als files. The header is parsed here and the body inflated by libdeflate,
// so each kind of damage gets its own description.
#include <libdeflate.h>

#include <cstdint>
#include <memory>

#include "base/utf8.h"
#include "daw/ableton/ableton.h"
#include "daw/ableton/unpack.h"
#include "platform/platform.h"

namespace dovrel::daw::ableton {

namespace {

// No real set comes near this; a small crafted file could otherwise unpack to any size.
constexpr std::size_t kMaxUnpacked = std::size_t(2) << 30;
// Live's XML packs to between a tenth and a twentieth of its size; deflate reaches a thousandth
// only on text repeated over and over, such as a flood of empty elements, whose reading would
// then take several times the unpacked size again. Such a text is refused while it is unpacked,
// before it takes more than this many times the file's size.
constexpr std::size_t kMaxPackingRatio = 128;
// Small sets may unpack to this much whatever their size.
constexpr std::size_t kMinUnpacked = std::size_t(16) << 20;

std::size_t unpacked_limit(std::size_t packed) {
  if (packed >= kMaxUnpacked / kMaxPackingRatio) return kMaxUnpacked;
  return std::min(kMaxUnpacked, kMinUnpacked + packed * kMaxPackingRatio);
}

struct Decompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct Compressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

Failure<std::string> invalid(std::string_view why) {
  return fail("not a valid .als: " + std::string(why));
}

std::string size_text(std::size_t bytes) {
  if (bytes % (std::size_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes) + " bytes";
}

// Where the deflate body starts, or 0 when the header is cut short.
std::size_t skip_header(const unsigned char* s, std::size_t n, std::string& why) {
  if (n < 10) {
    why = "the file ends inside the gzip header";
    return 0;
  }
  if (s[2] != 8 || (s[3] & 0xE0) != 0) {
    why = "invalid gzip header";
    return 0;
  }
  std::uint8_t flags = s[3];
  std::size_t pos = 10;
  if (flags & 0x04) {  // extra field
    if (pos + 2 > n)
      pos = n + 1;
    else
      pos += 2 + (std::size_t(s[pos]) | std::size_t(s[pos + 1]) << 8);
  }
  for (std::uint8_t flag : {std::uint8_t(0x08), std::uint8_t(0x10)}) {  // name, comment
    if (!(flags & flag) || pos > n) continue;
    while (pos < n && s[pos] != 0) ++pos;
    ++pos;
  }
  if (flags & 0x02) pos += 2;  // header checksum
  if (pos > n) {
    why = "the file ends inside the gzip header";
    return 0;
  }
  return pos;
}

// Inflates the one gzip member of s into the buffer that `room` gives for a size (its old
// content need not be kept: each try starts over) and checks the trailer; gives the length.
template <class Room>
Result<std::size_t> inflate_member(const unsigned char* s, std::size_t n, std::size_t limit,
                                   Room room) {
  std::string why;
  std::size_t body = skip_header(s, n, why);
  if (body == 0) return invalid(why);

  std::unique_ptr<libdeflate_decompressor, Decompressor> d(libdeflate_alloc_decompressor());
  if (!d) return invalid("out of memory");
  // The trailer's length is a good first guess when the file holds one member, as sets do; a
  // guess beyond what deflate can reach (about 1032 to 1) comes from a damaged trailer.
  std::size_t size = n >= 18 ? le32(s + n - 4) : 0;
  if (size == 0 || size > n * 1032 + 1024) size = n * 8 + 1024;
  size = std::min(size, limit);
  std::size_t in_used = 0, out_used = 0;
  char* out = nullptr;
  for (;;) {
    out = room(size);
    auto r = libdeflate_deflate_decompress_ex(d.get(), s + body, n - body, out, size, &in_used,
                                              &out_used);
    if (r == LIBDEFLATE_SUCCESS) break;
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE)
      return invalid("the compressed data is damaged or cut short");
    if (size == limit) {
      if (limit < kMaxUnpacked && limit == unpacked_limit(n))
        return invalid("the set unpacks to more than " + std::to_string(kMaxPackingRatio) +
                       " times its size, which no set does");
      return invalid("the set unpacks to more than " + size_text(limit));
    }
    size = std::min(limit, size * 2);
  }
  std::size_t trailer = body + in_used;
  if (n - trailer < 8) return invalid("the file ends before the gzip trailer");
  if (le32(s + trailer) != libdeflate_crc32(0, out, out_used))
    return invalid("the checksum doesn't match the content");
  if (le32(s + trailer + 4) != std::uint32_t(out_used))
    return invalid("the length doesn't match the content");
  return out_used;
}

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

}  // namespace

Result<std::string> unpack_limited(std::string_view bytes, std::size_t limit) {
  if (!is_gzip(bytes)) return std::string(bytes);
  std::string out;
  auto size = inflate_member(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             limit, [&](std::size_t room) {
                               out.resize(room);
                               return out.data();
                             });
  if (!size) return size.failure();
  out.resize(*size);
  out.shrink_to_fit();
  return out;
}

Result<UnpackedText> unpack_uninitialised(std::string_view bytes, std::size_t limit) {
  UnpackedText text;
  if (!is_gzip(bytes)) {
    text.borrowed = bytes;
    return text;
  }
  // The buffer is not zero-filled first: the inflater writes every byte that is kept.
  auto size = inflate_member(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             limit, [&](std::size_t room) {
                               text.owned = platform::allocate_buffer(room, true);
                               return text.owned.get();
                             });
  if (!size) return size.failure();
  text.borrowed = std::string_view(text.owned.get(), *size);
  return text;
}

Result<std::string> unpack_set(std::string_view bytes) {
  return unpack_limited(bytes, unpacked_limit(bytes.size()));
}

Result<std::string> unpack_owned_set(std::string bytes) {
  if (!is_gzip(bytes)) return bytes;
  return unpack_set(bytes);
}

Result<UnpackedText> unpack_set_uninitialised(std::string_view bytes) {
  return unpack_uninitialised(bytes, unpacked_limit(bytes.size()));
}

Result<std::string> pack_set(std::string_view text) {
  std::unique_ptr<libdeflate_compressor, Compressor> c(libdeflate_alloc_compressor(6));
  if (!c) return fail("out of memory");
  std::string packed(libdeflate_gzip_compress_bound(c.get(), text.size()), '\0');
  std::size_t size =
      libdeflate_gzip_compress(c.get(), text.data(), text.size(), packed.data(), packed.size());
  if (size == 0) return fail("the set text could not be compressed");
  packed.resize(size);
  return packed;
}

Status write_set_file(const std::filesystem::path& target, std::string_view text) {
  auto packed = pack_set(text);
  if (!packed) return packed.failure();
  std::filesystem::path temporary = target;
  temporary.replace_extension("dovrel-tmp");
  if (std::error_code ec = platform::write_file_synced(temporary, *packed))
    return fail(platform::os_error_text(ec));
  if (std::error_code ec = platform::rename_replace(temporary, target))
    return fail(platform::os_error_text(ec));
  return {};
}

Result<std::string> read_live_set_text(std::string_view bytes) {
  auto text = unpack_set(bytes);
  if (!text) return text;
  if (Status s = check_utf8(*text); !s) return s.failure();
  return text;
}

}  // namespace dovrel::daw::ableton
