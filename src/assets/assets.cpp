/*
 * Finds a page file by its path, unpacks it and names the type to serve it as. The first call to
 * table() turns the build's raw records into entries that view the embedded bytes, and entries()
 * and read() share that one vector.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/table.h"

namespace dovrel::assets {
namespace {

const std::vector<Entry>& table() {
  // Built once, on the first call, and not changed afterwards, so the spans entries() hands out
  // stay valid.
  static const std::vector<Entry> all = [] {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < detail::kEntryCount; ++i) {
      const auto& e = detail::kEntries[i];
      out.push_back({e.path, {e.data, e.size}});
    }
    return out;
  }();
  return all;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// The stream's content; none when it is damaged, which a table the build made never is.
std::optional<std::string> decompress(std::span<const unsigned char> packed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  std::array<uint8_t, 64 * 1024> buffer;
  std::size_t in_left = packed.size();
  const uint8_t* in = packed.data();
  for (;;) {
    std::size_t out_left = buffer.size();
    uint8_t* next = buffer.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
    // Append before looking at the result, as the last piece arrives together with SUCCESS.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - out_left);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // The first turn was given all the input, so a wish for more means the stream is cut short.
    // The remaining result, more output, takes another turn with the buffer emptied.
    if (r == BROTLI_DECODER_RESULT_ERROR || r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      return std::nullopt;
  }
}

}  // namespace

std::span<const Entry> entries() {
  return table();
}

std::optional<std::string> read(std::string_view path) {
  for (const Entry& e : table())
    if (e.path == path) return decompress(e.brotli);
  return std::nullopt;
}

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
  };
  // The ending is compared with case: "/app.js" is a script, while "/APP.JS" and "/data.json" fall
  // through to the byte-stream type.
  for (const Type& t : kTypes)
    if (path.ends_with(t.extension)) return t.type;
  return "application/octet-stream";
}

}  // namespace dovrel::assets
