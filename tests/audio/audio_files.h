// Builds WAV and AIFF files byte by byte for the audio tests, and writes them into a scratch
// folder that disappears with the fixture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::audio::testing {

inline std::string le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string le32(std::uint32_t v) {
  return le16(v) + le16(v >> 16);
}
inline std::string be16(std::uint32_t v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string be32(std::uint32_t v) {
  return be16(v >> 16) + be16(v);
}

// One chunk: its id, its body, and the size written into its header when that should differ
// from the body's (to say more or less than the file holds). A pad byte follows odd bodies.
struct Chunk {
  Chunk(std::string id_, std::string body_, std::optional<std::uint32_t> declared_ = {},
        bool pad_ = true)
      : id(std::move(id_)), body(std::move(body_)), declared(declared_), pad(pad_) {}
  std::string id;
  std::string body;
  std::optional<std::uint32_t> declared;
  bool pad = true;
};

inline std::string chunks_bytes(const std::vector<Chunk>& chunks, bool big_endian) {
  std::string out;
  for (const auto& c : chunks) {
    std::uint32_t size = c.declared ? *c.declared : static_cast<std::uint32_t>(c.body.size());
    out += c.id + (big_endian ? be32(size) : le32(size)) + c.body;
    if (c.pad && c.body.size() % 2 == 1) out += '\0';
  }
  return out;
}

inline std::string riff(const std::vector<Chunk>& chunks, const std::string& form = "WAVE") {
  std::string body = chunks_bytes(chunks, false);
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size() + 4)) + form + body;
}

inline std::string form(const std::vector<Chunk>& chunks, const std::string& type = "AIFF") {
  std::string body = chunks_bytes(chunks, true);
  return "FORM" + be32(static_cast<std::uint32_t>(body.size() + 4)) + type + body;
}

// A "fmt " body: 16 bytes, or 40 with an extensible sub-format code.
inline std::string fmt(std::uint16_t code, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits, std::optional<std::uint16_t> block_align = {},
                       std::optional<std::uint16_t> sub_format = {}) {
  std::uint16_t align =
      block_align ? *block_align : static_cast<std::uint16_t>(channels * bits / 8);
  std::string b =
      le16(code) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
  if (sub_format) {
    b += le16(22) + le16(bits) + le32(0) + le16(*sub_format) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return b;
}

// The 80-bit extended form of a whole rate, as AIFF writers store it.
inline std::string extended(std::uint32_t rate) {
  if (rate == 0) return std::string(10, '\0');
  int top = 31;
  while (!(rate >> top & 1)) --top;
  std::uint64_t m = static_cast<std::uint64_t>(rate) << (63 - top);
  std::uint32_t e = static_cast<std::uint32_t>(16383 + top);
  std::string out = be16(e);
  for (int i = 7; i >= 0; --i) out += static_cast<char>((m >> (8 * i)) & 0xFF);
  return out;
}

// A COMM body: 18 bytes, or 22 (or more) with a compression type.
inline std::string comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                        std::uint32_t rate, const std::string& compression = "") {
  return be16(channels) + be32(frames) + be16(bits) + extended(rate) + compression;
}

inline std::string ssnd(const std::string& samples, std::uint32_t offset = 0) {
  return be32(offset) + be32(0) + std::string(offset, '\x55') + samples;
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A scratch folder for one test.
class AudioFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised test names hold a "/".
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("dovrel-audio-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  // Runs sox with the arguments; false when sox is not installed.
  static bool have_sox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }
  void sox(const std::string& args) {
    std::string command = "cd '" + dir_.string() + "' && sox " + args + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

 private:
  std::filesystem::path dir_;
};

inline std::filesystem::path corpus(const std::string& relative) {
  return std::filesystem::path(DOVREL_CORPUS_DIR) / relative;
}

}  // namespace dovrel::audio::testing
