// libFuzzer target for the set reader's light pass against expat, the reference. Both read the
// same text, as the summary does (unpacked, checked to be UTF-8). The light pass may hand any
// text back (it then goes to expat), but when it reads one, expat must read it too, to the same
// document and the same summary: so a text that expat refuses is refused with expat's sentence
// whichever pass saw it first, and the light pass never refuses anything on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "daw/ableton/ableton.h"
#include "daw/ableton/unpack.h"
#include "support/same_document.h"
#include "xml/xml.h"

namespace {

using dovrel::xml::Document;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "light pass and expat differ: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small limit keeps the fuzzer's memory bounded; the real one is 2 GiB.
  auto text = dovrel::daw::ableton::unpack_limited(bytes, std::size_t(64) << 20);
  if (!text) return 0;
  if (!dovrel::check_utf8(*text)) return 0;
  auto light = Document::parse_light(*text);
  if (!light) return 0;
  auto reference = Document::parse(*text);
  check(reference.ok(), "expat refuses (" + (reference ? "" : reference.error()) + ")");
  check(light->text().data() == text->data(), "the light document doesn't borrow the text");
  std::string difference = dovrel::testing::document_difference(*light, *reference);
  check(difference.empty(), difference);
  auto a = dovrel::daw::ableton::summarize_document(*light);
  auto b = dovrel::daw::ableton::summarize_document(*reference);
  check(a.ok() == b.ok(), "one summary fails");
  check(a ? *a == *b : a.error() == b.error(), "the summaries");
  return 0;
}
