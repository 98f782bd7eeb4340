// Building the ranged document from expat's events. Expat checks the text and tells where each
// tag starts and how long it is; the nodes keep only those offsets. No character-data handler
// is installed, so text costs nothing until someone asks for it.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "xml/text.h"
#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// Deeper nesting than any set has; the bound keeps every recursive walk over a document safe.
constexpr std::size_t kMaxDepth = 4096;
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

}  // namespace

class Builder {
 public:
  Builder(Document& doc, XML_Parser parser) : doc_(doc), parser_(parser) {}

  static void on_start(void* self, const XML_Char*, const XML_Char** atts) {
    if (auto* b = live(self)) b->start(atts);
  }
  static void on_end(void* self, const XML_Char*) {
    if (auto* b = live(self)) b->end();
  }
  static void on_comment(void* self, const XML_Char*) {
    if (auto* b = live(self)) b->leaf(NodeKind::Comment);
  }
  static void on_pi(void* self, const XML_Char*, const XML_Char*) {
    if (auto* b = live(self)) b->leaf(NodeKind::ProcessingInstruction);
  }
  static void on_entity(void* self, const XML_Char* name, int parameter, const XML_Char* value,
                        int length, const XML_Char*, const XML_Char*, const XML_Char*,
                        const XML_Char*) {
    if (auto* b = live(self)) b->entity(name, parameter != 0, value, length);
  }

  void begin() {
    budget_ = std::max(Document::kMinimumMemory, Document::kMemoryFactor * doc_.text_.size());
    doc_.memory_used_ = sizeof(Document::Node);
    new_block();
    doc_.node_count_ = 1;
    doc_.node(0) = {0,       std::uint32_t(doc_.text_.size()),
                    kNoNode, kNoNode,
                    kNoNode, std::uint32_t(NodeKind::Document) << Document::kKindShift};
    stack_.push_back({0, kNoNode});
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    NodeId node;
    NodeId last_child;
  };

  static Builder* live(void* self) {
    auto* b = static_cast<Builder*>(self);
    return b->stopped_ ? nullptr : b;
  }

  // Expat may still report the rest of the current token after being stopped; the handlers
  // ignore it, so the stack never loses its place.
  void abort(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  // Large pages pay off only for sets big enough to fill several blocks.
  void new_block() {
    bool big = doc_.text_.size() >= (std::size_t(8) << 20);
    doc_.blocks_.push_back(platform::allocate_buffer(
        std::size_t(Document::kBlockNodes) * sizeof(Document::Node), big));
  }

  // Counts bytes the document takes against its limit; false (and the parse stops) past it.
  bool take(std::size_t bytes) {
    doc_.memory_used_ += bytes;
    if (doc_.memory_used_ <= budget_) return true;
    abort("too many elements for a set of this size");
    return false;
  }

  NodeId add(std::uint32_t begin, std::uint32_t end, NodeKind kind, std::uint32_t head) {
    if (doc_.node_count_ >= kNoNode) {
      abort("too many nodes");
      return kNoNode;
    }
    if (!take(sizeof(Document::Node))) return kNoNode;
    NodeId id = doc_.node_count_;
    if (id % Document::kBlockNodes == 0) new_block();
    ++doc_.node_count_;
    Open& top = stack_.back();
    doc_.node(id) = {begin,   end,     top.node,
                     kNoNode, kNoNode, (std::uint32_t(kind) << Document::kKindShift) | head};
    if (top.last_child == kNoNode)
      doc_.node(top.node).first_child = id;
    else
      doc_.node(top.last_child).next_sibling = id;
    top.last_child = id;
    return id;
  }

  void start(const XML_Char** atts) {
    auto at = std::uint32_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::uint32_t(XML_GetCurrentByteCount(parser_));
    if (stack_.size() > kMaxDepth) return abort("elements nest deeper than 4096 levels");
    if (count > Document::kHeadMask) return abort("a start tag is too long");
    bool top_level = stack_.size() == 1;
    NodeId id = add(at, at, NodeKind::Element, count);
    if (id == kNoNode) return;
    if (top_level && doc_.root_ == kNoNode) doc_.root_ = id;
    stack_.push_back({id, kNoNode});
    keep_decoded_values(id, doc_.text_.substr(at, count), atts);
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
    std::size_t bytes = sizeof(Document::Decoded) + std::size_t(specified) * sizeof(std::uint32_t);
    for (int i = 0; i < specified; ++i) bytes += std::strlen(atts[2 * i + 1]);
    if (!take(bytes)) return;
    doc_.decoded_.push_back({id, std::uint32_t(doc_.decoded_starts_.size())});
    for (int i = 0; i < specified; ++i) {
      doc_.decoded_starts_.push_back(std::uint32_t(doc_.decoded_text_.size()));
      doc_.decoded_text_ += atts[2 * i + 1];
    }
    doc_.node(id).info |= Document::kDecodedBit;
  }

  void end() {
    auto at = std::size_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::size_t(XML_GetCurrentByteCount(parser_));
    NodeId id = stack_.back().node;
    doc_.node(id).end = std::uint32_t(at + count);
    stack_.pop_back();
  }

  void leaf(NodeKind kind) {
    auto at = std::uint32_t(XML_GetCurrentByteIndex(parser_));
    auto count = std::uint32_t(XML_GetCurrentByteCount(parser_));
    add(at, at + count, kind, 0);
  }

  void entity(const XML_Char* name, bool parameter, const XML_Char* value, int length) {
    if (parameter || !value) return;
    std::string_view v(value, std::size_t(length));
    // Markup inside an entity would make elements whose text stands elsewhere than their range.
    if (v.find('<') != std::string_view::npos)
      return abort("entities that hold markup are not supported");
    if (!take(sizeof(doc_.entities_[0]) + std::strlen(name) + v.size())) return;
    doc_.entities_.emplace_back(name, v);
  }

  Document& doc_;
  XML_Parser parser_;
  std::vector<Open> stack_;
  std::size_t budget_ = 0;
  bool stopped_ = false;
  std::string error_;
};

Result<Document> Document::parse(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return fail("the set is larger than 4 GiB");
  Document doc;
  doc.text_ = text;

  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return fail("out of memory");
  Builder builder(doc, parser.get());
  builder.begin();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &Builder::on_start, &Builder::on_end);
  XML_SetCommentHandler(parser.get(), &Builder::on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), &Builder::on_pi);
  XML_SetEntityDeclHandler(parser.get(), &Builder::on_entity);

  std::size_t done = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    std::size_t piece = std::min(kChunk, text.size() - done);
    bool last = done + piece == text.size();
    status = XML_Parse(parser.get(), text.data() + done, int(piece), last ? XML_TRUE : XML_FALSE);
    done += piece;
  } while (status == XML_STATUS_OK && done < text.size());

  if (status != XML_STATUS_OK) {
    std::string what = builder.error().empty()
                           ? std::string(XML_ErrorString(XML_GetErrorCode(parser.get())))
                           : builder.error();
    return fail(what + " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
  }
  if (doc.root_ == kNoNode) return fail(std::string("no element found"));
  return doc;
}

}  // namespace dovrel::xml
