// The light pass: the ranged document read by a scanner of our own, for the summary of big sets,
// where expat's per-character work and its copies of every attribute were most of the time.
// It knows only what Live writes and checks all of it as strictly as expat; anything else, and
// any fault or limit, makes it give up, so the text then goes to expat, whose document or
// sentence counts. It never refuses a text itself.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "xml/builder.h"
#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// What a byte means to the scanner, by where it stands.
enum Class : std::uint8_t {
  kPlain = 0,
  kNameStart = 1,  // may begin a name
  kNameChar = 2,   // may continue a name
  kText = 4,       // needs a look in character data: '<', '&', ']', 0xEF, a forbidden control
  kValue = 8,      // needs a look in an attribute value: the above without ']', quotes, line ends
  kComment = 16,   // needs a look in a comment, a processing instruction or CDATA
  kSpace = 32,
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (letter || c == '_' || c == ':') t[c] |= kNameStart | kNameChar;
    if (digit || c == '-' || c == '.') t[c] |= kNameChar;
    // Controls other than tab and the line ends are not characters of XML; 0xEF starts
    // U+FFFE and U+FFFF, which are not either.
    bool forbidden = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xEF;
    if (forbidden) t[c] |= kText | kValue | kComment;
    if (c == '<' || c == '&') t[c] |= kText | kValue;
    if (c == ']') t[c] |= kText | kComment;
    if (c == '"' || c == '\'' || c == '\t' || c == '\n' || c == '\r') t[c] |= kValue;
    if (c == '-' || c == '?') t[c] |= kComment;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') t[c] |= kSpace;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// The declarations Live writes; any other stays with expat, which checks what they say.
constexpr std::string_view kDeclarations[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?xml version=\"1.0\"?>",
};

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

struct Attr {
  std::string_view name;
  std::uint32_t begin;  // the raw value
  std::uint32_t end;
};

class LightReader {
 public:
  LightReader(Document& doc, std::string_view text)
      : builder_(doc), s_(text.data()), n_(text.size()) {}

  bool read() {
    if (!prolog()) return false;
    if (!element()) return false;
    if (!open_.empty() && !content()) return false;
    return misc() && i_ == n_;
  }

 private:
  // The byte at j, or 0 past the end: no rule accepts 0, so running off the text fails.
  std::uint8_t at(std::size_t j) const { return j < n_ ? std::uint8_t(s_[j]) : 0; }
  bool is(std::size_t j, std::uint8_t cls) const { return kClasses[at(j)] & cls; }
  bool starts(std::size_t j, std::string_view what) const {
    return n_ - j >= what.size() && std::string_view(s_ + j, what.size()) == what;
  }
  void skip_space() {
    while (is(i_, kSpace)) ++i_;
  }
  // The ASCII name at i_; empty when none starts there.
  std::string_view name() {
    std::size_t b = i_;
    if (!is(i_, kNameStart)) return {};
    ++i_;
    while (is(i_, kNameChar)) ++i_;
    return {s_ + b, i_ - b};
  }

  bool prolog() {
    if (starts(0, "<?xml")) {
      for (std::string_view d : kDeclarations) {
        if (starts(0, d)) i_ = d.size();
      }
      if (i_ == 0) return false;
    }
    return misc() && at(i_) == '<' && is(i_ + 1, kNameStart);
  }

  // White space, comments and processing instructions around the root element.
  bool misc() {
    for (;;) {
      skip_space();
      if (starts(i_, "<!--")) {
        if (!comment()) return false;
      } else if (starts(i_, "<?")) {
        if (!instruction()) return false;
      } else {
        return true;
      }
    }
  }

  // Character data and markup until the root element closes.
  bool content() {
    for (;;) {
      while (i_ < n_ && !(kClasses[std::uint8_t(s_[i_])] & kText)) ++i_;
      std::uint8_t c = at(i_);
      if (c == '<') {
        std::uint8_t next = at(i_ + 1);
        if (next == '/') {
          if (!end_tag()) return false;
          if (open_.empty()) return true;
        } else if (next == '!') {
          if (starts(i_, "<!--")) {
            if (!comment()) return false;
          } else if (starts(i_, "<![CDATA[")) {
            if (!cdata()) return false;
          } else {
            return false;
          }
        } else if (next == '?') {
          if (!instruction()) return false;
        } else if (!element()) {
          return false;
        }
      } else if (c == '&') {
        if (!reference(nullptr)) return false;
      } else if (c == ']') {
        if (starts(i_, "]]>")) return false;
        ++i_;
      } else if (!other_text_byte()) {
        return false;
      }
    }
  }

  // A lead byte 0xEF that doesn't begin U+FFFE or U+FFFF; anything else flagged is a fault.
  bool other_text_byte() {
    if (at(i_) != 0xEF || (at(i_ + 1) == 0xBF && (at(i_ + 2) == 0xBE || at(i_ + 2) == 0xBF)))
      return false;
    ++i_;
    return true;
  }

  // "&lt;", "&#65;", "&#x41;" and the like at i_, appended decoded to out when out is given.
  bool reference(std::string* out) {
    ++i_;
    if (at(i_) == '#') {
      ++i_;
      bool hex = at(i_) == 'x';
      if (hex) ++i_;
      std::uint32_t v = 0;
      std::size_t digits = 0;
      for (;; ++i_, ++digits) {
        std::uint8_t c = at(i_);
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + std::uint32_t(d);
        if (v > 0x10FFFF) return false;
      }
      if (digits == 0 || at(i_) != ';' || !is_xml_char(v)) return false;
      ++i_;
      if (out) append_utf8(*out, v);
      return true;
    }
    std::string_view ref = name();
    if (at(i_) != ';') return false;
    ++i_;
    char c = ref == "lt"     ? '<'
             : ref == "gt"   ? '>'
             : ref == "amp"  ? '&'
             : ref == "apos" ? '\''
             : ref == "quot" ? '"'
                             : 0;
    if (c == 0) return false;
    if (out) *out += c;
    return true;
  }

  // "<!-- ... -->": no "--" inside.
  bool comment() {
    std::size_t b = i_;
    i_ += 4;
    for (;;) {
      while (i_ < n_ && !(kClasses[std::uint8_t(s_[i_])] & kComment)) ++i_;
      std::uint8_t c = at(i_);
      if (c == '-') {
        if (at(i_ + 1) != '-') {
          ++i_;
          continue;
        }
        if (at(i_ + 2) != '>') return false;
        i_ += 3;
        return builder_.leaf(NodeKind::Comment, std::uint32_t(b), std::uint32_t(i_));
      }
      if (c == '?' || c == ']') {
        ++i_;
      } else if (!other_text_byte()) {
        return false;
      }
    }
  }

  // "<?target data?>", with a target that isn't reserved for XML itself.
  bool instruction() {
    std::size_t b = i_;
    i_ += 2;
    std::string_view target = name();
    if (target.empty()) return false;
    if (target.size() >= 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l')
      return false;
    if (!starts(i_, "?>")) {
      if (!is(i_, kSpace)) return false;
      if (!until("?>")) return false;
    } else {
      i_ += 2;
    }
    return builder_.leaf(NodeKind::ProcessingInstruction, std::uint32_t(b), std::uint32_t(i_));
  }

  bool cdata() {
    i_ += 9;
    return until("]]>");
  }

  // Characters up to and past the end mark of a processing instruction or CDATA section.
  bool until(std::string_view mark) {
    for (;;) {
      while (i_ < n_ && !(kClasses[std::uint8_t(s_[i_])] & kComment)) ++i_;
      if (starts(i_, mark)) {
        i_ += mark.size();
        return true;
      }
      std::uint8_t c = at(i_);
      if (c == '-' || c == '?' || c == ']') {
        ++i_;
      } else if (!other_text_byte()) {
        return false;
      }
    }
  }

  // A start tag at i_, opening an element (closed at once when written "<x/>").
  bool element() {
    std::size_t b = i_;
    ++i_;
    std::string_view tag = name();
    if (tag.empty()) return false;
    attrs_.clear();
    bool decode = false;
    bool empty = false;
    for (;;) {
      bool spaced = is(i_, kSpace);
      skip_space();
      std::uint8_t c = at(i_);
      if (c == '>') {
        ++i_;
        break;
      }
      if (c == '/') {
        if (at(i_ + 1) != '>') return false;
        i_ += 2;
        empty = true;
        break;
      }
      if (!spaced || !attribute(decode)) return false;
    }
    NodeId id = builder_.open(std::uint32_t(b), std::uint32_t(i_ - b));
    if (id == kNoNode) return false;
    if (decode && !keep_decoded(id)) return false;
    if (empty) {
      builder_.close(std::uint32_t(i_));
    } else {
      open_.push_back(tag);
    }
    return true;
  }

  // name="value" or name='value' at i_; decode is set when the value holds a reference or a
  // white space character that the reader rewrites.
  bool attribute(bool& decode) {
    std::string_view attr = name();
    if (attr.empty()) return false;
    for (const Attr& a : attrs_) {
      if (a.name == attr) return false;
    }
    skip_space();
    if (at(i_) != '=') return false;
    ++i_;
    skip_space();
    std::uint8_t quote = at(i_);
    if (quote != '"' && quote != '\'') return false;
    std::size_t b = ++i_;
    for (;;) {
      while (i_ < n_ && !(kClasses[std::uint8_t(s_[i_])] & kValue)) ++i_;
      std::uint8_t c = at(i_);
      if (c == quote) break;
      if (c == '"' || c == '\'') {
        ++i_;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        decode = true;
        ++i_;
      } else if (c == '&') {
        decode = true;
        if (!reference(nullptr)) return false;
      } else if (c == '<' || !other_text_byte()) {
        return false;
      }
    }
    attrs_.push_back({attr, std::uint32_t(b), std::uint32_t(i_)});
    ++i_;
    return true;
  }

  // Every value of the element as a reader reports it: references resolved, and each tab or
  // line end (a CR LF pair counting as one) made a space.
  bool keep_decoded(NodeId id) {
    values_.clear();
    std::vector<std::uint32_t>& ends = value_ends_;
    ends.clear();
    std::size_t saved = i_;
    for (const Attr& a : attrs_) {
      for (i_ = a.begin; i_ < a.end;) {
        char c = s_[i_];
        if (c == '&') {
          reference(&values_);
        } else if (c == '\t' || c == '\n' || c == '\r') {
          values_ += ' ';
          i_ += c == '\r' && i_ + 1 < a.end && s_[i_ + 1] == '\n' ? 2 : 1;
        } else {
          values_ += c;
          ++i_;
        }
      }
      ends.push_back(std::uint32_t(values_.size()));
    }
    i_ = saved;
    if (!builder_.keep_decoded(id, attrs_.size(), values_.size())) return false;
    std::size_t from = 0;
    for (std::uint32_t end : ends) {
      builder_.add_decoded(std::string_view(values_).substr(from, end - from));
      from = end;
    }
    return true;
  }

  // "</name>" closing the innermost open element.
  bool end_tag() {
    i_ += 2;
    if (name() != open_.back()) return false;
    skip_space();
    if (at(i_) != '>') return false;
    ++i_;
    builder_.close(std::uint32_t(i_));
    open_.pop_back();
    return true;
  }

  Builder builder_;
  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::vector<std::string_view> open_;  // names of the open elements, innermost last
  std::vector<Attr> attrs_;             // of the start tag being read
  std::string values_;
  std::vector<std::uint32_t> value_ends_;
};

}  // namespace

std::optional<Document> Document::parse_light(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  Document doc;
  doc.text_ = text;
  LightReader reader(doc, text);
  if (!reader.read()) return std::nullopt;
  return doc;
}

}  // namespace dovrel::xml
