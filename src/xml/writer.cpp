// Writing an element tree back as text, the way Live writes short elements ("<x />"), with
// nothing added between elements.
#include "base/utf8.h"
#include "xml/text.h"
#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// Refuses the bytes that would end a name early or start other markup: an element named "a b"
// would read back as "a" followed by something else.
bool writable_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (detail::is_space(c) || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' ||
        c == '/' || c == '=')
      return false;
  }
  return true;
}

// Appends depth first and stops at the first failure, leaving the output half written; tree_text
// then drops it.
Status write(std::string& out, const ElementTree& e) {
  if (!writable_name(e.name)) return fail("can't write an element named \"" + e.name + "\"");
  out += '<';
  out += e.name;
  for (const auto& [k, v] : e.attributes) {
    if (!writable_name(k)) return fail("can't write an attribute named \"" + k + "\"");
    out += ' ';
    out += k;
    out += "=\"";
    detail::append_escaped_attribute(out, v);
    out += '"';
  }
  // Decided by the child list alone: an element holding one empty Text node still gets separate
  // start and end tags.
  if (e.children.empty()) {
    out += " />";
    return {};
  }
  out += '>';
  for (const TreeNode& c : e.children) {
    switch (c.kind) {
      case TreeNodeKind::Element:
        if (Status s = write(out, c.element); !s) return s;
        break;
      case TreeNodeKind::Text:
        detail::append_escaped_text(out, c.text);
        break;
      case TreeNodeKind::Comment:
        // A trailing "-" counts too, since "a-" would close as "--->", which XML doesn't allow.
        if (c.text.find("--") != std::string::npos || (!c.text.empty() && c.text.back() == '-'))
          return fail("can't write a comment that holds \"--\"");
        out += "<!--" + c.text + "-->";
        break;
      case TreeNodeKind::ProcessingInstruction:
        if (c.text.find("?>") != std::string::npos)
          return fail("can't write a processing instruction that holds \"?>\"");
        out += "<?" + c.text + "?>";
        break;
    }
  }
  out += "</";
  out += e.name;
  out += '>';
  return {};
}

}  // namespace

Result<std::string> tree_text(const ElementTree& tree) {
  std::string out;
  // Encoding is checked once over the finished text, which covers names, values and content
  // together.
  if (Status s = write(out, tree); !s) return s.failure();
  if (Status s = check_utf8(out); !s) return s.failure();
  return out;
}

}  // namespace dovrel::xml
