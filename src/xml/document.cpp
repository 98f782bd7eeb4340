// Building the ranged document from expat's events. Expat checks the text and tells where each
// tag starts and how long it is; the nodes keep only those offsets. No character-data handler
// is installed, so text costs nothing until someone asks for it.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "xml/builder.h"
#include "xml/text.h"
#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// Expat copies what it is given into a buffer of its own, so it gets the text in pieces: the
// copy then stays small instead of doubling the memory a set takes.
constexpr std::size_t kChunk = std::size_t(1) << 20;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// The raw values of a start tag's attributes, in order.
template <class Fn>
void scan_attributes(std::string_view tag, Fn fn) {
  std::size_t i = 1;
  while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
  while (i < tag.size()) {
    while (i < tag.size() && detail::is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return;
    std::size_t name_begin = i;
    while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
    std::string_view name = tag.substr(name_begin, i - name_begin);
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) return;
    char quote = tag[i++];
    std::size_t value_begin = i;
    while (i < tag.size() && tag[i] != quote) ++i;
    if (!fn(name, value_begin, i)) return;
    ++i;
  }
}

// A reference or white space that the reader rewrites; checked for every start tag, so one
// pass without calls.
bool needs_decoding(std::string_view s) {
  for (char c : s) {
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// Expat's events, turned into nodes. Expat checks the text and tells where each tag starts and
// how long it is; the nodes keep only those offsets.
class ExpatReader {
 public:
  ExpatReader(Document& doc, std::string_view text, XML_Parser parser)
      : builder_(doc), text_(text), parser_(parser) {}

  static void on_start(void* self, const XML_Char*, const XML_Char** atts) {
    if (auto* r = live(self)) r->start(atts);
  }
  static void on_end(void* self, const XML_Char*) {
    if (auto* r = live(self)) r->end();
  }
  static void on_comment(void* self, const XML_Char*) {
    if (auto* r = live(self)) r->leaf(NodeKind::Comment);
  }
  static void on_pi(void* self, const XML_Char*, const XML_Char*) {
    if (auto* r = live(self)) r->leaf(NodeKind::ProcessingInstruction);
  }
  static void on_entity(void* self, const XML_Char* name, int parameter, const XML_Char* value,
                        int length, const XML_Char*, const XML_Char*, const XML_Char*,
                        const XML_Char*) {
    auto* r = live(self);
    if (!r || parameter || !value) return;
    if (!r->builder_.entity(name, std::string_view(value, std::size_t(length)))) r->stop();
  }

  const std::string& error() const { return builder_.error(); }

 private:
  static ExpatReader* live(void* self) {
    auto* r = static_cast<ExpatReader*>(self);
    return r->stopped_ ? nullptr : r;
  }

  // Expat may still report the rest of the current token after being stopped; the handlers
  // ignore it, so the builder never loses its place.
  void stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const XML_Char** atts) {
    auto at = std::uint32_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::uint32_t(XML_GetCurrentByteCount(parser_));
    NodeId id = builder_.open(at, count);
    if (id == kNoNode) return stop();
    keep_decoded_values(id, text_.substr(at, count), atts);
  }

  // Only values whose raw text differs from the decoded one are kept; the others are read
  // straight from the text.
  void keep_decoded_values(NodeId id, std::string_view tag, const XML_Char** atts) {
    if (!needs_decoding(tag)) return;
    bool differs = false;
    scan_attributes(tag, [&](std::string_view, std::size_t b, std::size_t e) {
      differs = needs_decoding(tag.substr(b, e - b));
      return !differs;
    });
    if (!differs) return;
    int specified = XML_GetSpecifiedAttributeCount(parser_) / 2;
    std::size_t bytes = 0;
    for (int i = 0; i < specified; ++i) bytes += std::strlen(atts[2 * i + 1]);
    if (!builder_.keep_decoded(id, std::size_t(specified), bytes)) return stop();
    for (int i = 0; i < specified; ++i) builder_.add_decoded(atts[2 * i + 1]);
  }

  void end() {
    auto at = std::size_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::size_t(XML_GetCurrentByteCount(parser_));
    builder_.close(std::uint32_t(at + count));
  }

  void leaf(NodeKind kind) {
    auto at = std::uint32_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::uint32_t(XML_GetCurrentByteCount(parser_));
    if (!builder_.leaf(kind, at, at + count)) stop();
  }

  Builder builder_;
  std::string_view text_;
  XML_Parser parser_;
  bool stopped_ = false;
};

}  // namespace

Result<Document> Document::parse(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return fail("the set is larger than 4 GiB");
  Document doc;
  doc.text_ = text;

  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return fail("out of memory");
  ExpatReader reader(doc, text, parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), &ExpatReader::on_start, &ExpatReader::on_end);
  XML_SetCommentHandler(parser.get(), &ExpatReader::on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), &ExpatReader::on_pi);
  XML_SetEntityDeclHandler(parser.get(), &ExpatReader::on_entity);

  std::size_t done = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    std::size_t piece = std::min(kChunk, text.size() - done);
    bool last = done + piece == text.size();
    status = XML_Parse(parser.get(), text.data() + done, int(piece), last ? XML_TRUE : XML_FALSE);
    done += piece;
  } while (status == XML_STATUS_OK && done < text.size());

  if (status != XML_STATUS_OK) {
    std::string what = reader.error().empty()
                           ? std::string(XML_ErrorString(XML_GetErrorCode(parser.get())))
                           : reader.error();
    return fail(what + " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
  }
  if (doc.root_ == kNoNode) return fail(std::string("no element found"));
  return doc;
}

}  // namespace dovrel::xml
