// Build step: compresses the page's files with Brotli and writes them as the C++ table the
// program serves them from.
//
//   embed_assets OUT.cpp KEY=FILE...     KEY is the page path ("/index.html"), FILE where it is now
#include <brotli/encode.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Opened as binary so that no line-ending translation changes the bytes. An empty file gives an
// empty string and still succeeds: inserting no characters marks `text` as failed, not `in`.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& in, std::string& out) {
  // `size` goes into the encoder as the room in `out` and comes back as the packed length. A bound
  // of 0 means that it doesn't fit a size_t; the fallback is only an estimate, and the encoder
  // fails if it proves too small.
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// A key is written into a C++ string literal, so it may hold only plain path characters.
bool plain_key(const std::string& key) {
  if (key.empty() || key[0] != '/') return false;
  // The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can
  // be.
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: embed_assets OUT.cpp KEY=FILE...\n";
    return 2;
  }
  // The whole table is built in memory, so a bad argument or an unreadable asset ends the run
  // before any output file is touched.
  std::ostringstream code;
  code << "// Written by the build (scripts/embed_assets.cpp); not to be edited.\n"
       << "#include \"assets/table.h\"\n\nnamespace dovrel::assets::detail {\nnamespace {\n";
  std::vector<std::string> keys;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    // Split at the first '=', so the file's path may hold more: "/a.js=x=y.js" gives "/a.js" and
    // "x=y.js". Without any '=' the key is the whole argument, and the npos test below refuses it.
    std::string key = arg.substr(0, eq);
    if (eq == std::string::npos || !plain_key(key)) {
      std::cerr << "embed_assets: not KEY=FILE: " << arg << "\n";
      return 2;
    }
    std::string content, packed;
    if (!read_file(arg.substr(eq + 1), content)) {
      std::cerr << "embed_assets: can't read " << arg.substr(eq + 1) << "\n";
      return 1;
    }
    if (!compress(content, packed)) {
      std::cerr << "embed_assets: can't compress " << key << "\n";
      return 1;
    }
    // Arrays are numbered because a key's '/' and '.' can't stand in an identifier. The count
    // before the push is this asset's index, so e0 belongs to keys[0] in the table below.
    code << "const unsigned char e" << keys.size() << "[] = {";
    for (std::size_t b = 0; b < packed.size(); ++b) {
      if (b % 20 == 0) code << "\n";
      // Through unsigned char first, so that byte 0xE9 prints as 233 and not as a sign-extended
      // number.
      code << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ",";
    }
    code << "\n};\n";
    keys.push_back(key);
  }
  code << "}  // namespace\n\nconst Entry kEntries[] = {\n";
  for (std::size_t i = 0; i < keys.size(); ++i)
    code << "    {\"" << keys[i] << "\", e" << i << ", sizeof e" << i << "},\n";
  code << "};\nconst std::size_t kEntryCount = " << keys.size() << ";\n\n"
       << "}  // namespace dovrel::assets::detail\n";

  const std::string out_path = argv[1];
  const std::string tmp = out_path + ".tmp";
  {
    // The block closes the stream before the rename, which puts a complete file in place of the
    // old one.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << code.str();
    if (!out) {
      std::cerr << "embed_assets: can't write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
    std::cerr << "embed_assets: can't write " << out_path << "\n";
    return 1;
  }
  return 0;
}
