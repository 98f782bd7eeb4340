// Editable element trees, read by expat from the text of one element.
#include <expat.h>

#include <memory>

#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// Bounds the recursion of code that descends a tree one call per level, such as the writer and
// ElementTree's own destructor.
constexpr std::size_t kMaxDepth = 4096;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct TreeBuilder {
  XML_Parser parser;
  ElementTree root;
  bool have_root = false;
  // Open elements; each lives in its parent's children, which only grow after it closes.
  std::vector<ElementTree*> open;
  // Set by abort; while it is empty, a failed parse is described by expat's own message.
  std::string error;

  // Keeps the first message, and stops for good: XML_FALSE means the parse can't be resumed, so
  // XML_Parse reports an error.
  void abort(std::string message) {
    if (error.empty()) error = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    if (open.size() >= kMaxDepth) return abort("elements nest deeper than 4096 levels");
    ElementTree* e;
    if (open.empty()) {
      e = &root;
      have_root = true;
    } else {
      TreeNode& node = open.back()->children.emplace_back();
      node.kind = TreeNodeKind::Element;
      e = &node.element;
    }
    e->name = name;
    int specified = XML_GetSpecifiedAttributeCount(parser);
    // The count covers names and values together, so two attributes give 4 and i takes 0 and 2.
    // Attributes written in the tag come first in atts; defaults from a declaration follow them
    // and are left out.
    for (int i = 0; i + 1 < specified; i += 2) e->attributes.emplace_back(atts[i], atts[i + 1]);
    open.push_back(e);
  }

  void end() { open.pop_back(); }

  // Expat may deliver one run of text in pieces: "a&amp;b" comes as "a", "&" and "b" and becomes
  // one Text node here. A comment or element in between starts a new node. With no element open,
  // comments and processing instructions are dropped too.
  void add(TreeNodeKind kind, std::string text) {
    if (open.empty()) return;  // white space around the element
    auto& children = open.back()->children;
    if (kind == TreeNodeKind::Text && !children.empty() &&
        children.back().kind == TreeNodeKind::Text) {
      children.back().text += text;
      return;
    }
    TreeNode& node = children.emplace_back();
    node.kind = kind;
    node.text = std::move(text);
  }
};

void on_start(void* b, const XML_Char* name, const XML_Char** atts) {
  static_cast<TreeBuilder*>(b)->start(name, atts);
}
void on_end(void* b, const XML_Char*) {
  static_cast<TreeBuilder*>(b)->end();
}
// Expat's text isn't null-terminated, so the length must be used. CDATA content arrives here as
// well and becomes ordinary text.
void on_text(void* b, const XML_Char* s, int len) {
  static_cast<TreeBuilder*>(b)->add(TreeNodeKind::Text, std::string(s, std::size_t(len)));
}
void on_comment(void* b, const XML_Char* s) {
  static_cast<TreeBuilder*>(b)->add(TreeNodeKind::Comment, s);
}
void on_pi(void* b, const XML_Char* target, const XML_Char* data) {
  std::string text = target;
  if (data && *data) text += std::string(" ") + data;
  static_cast<TreeBuilder*>(b)->add(TreeNodeKind::ProcessingInstruction, std::move(text));
}

// A template so that const and editable trees share one walk. "A/B" looks for "A", then for "B"
// inside it. An empty path, a doubled slash or a trailing one makes an empty step and finds
// nothing.
template <class Tree>
Tree* walk(Tree* tree, std::string_view path) {
  while (tree) {
    std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    if (step.empty()) return nullptr;
    tree = tree->child_element(step);
    if (slash == std::string_view::npos) return tree;
    path.remove_prefix(slash + 1);
  }
  return nullptr;
}

}  // namespace

void ElementTree::set_attribute(std::string_view key, std::string value) {
  for (auto& [k, v] : attributes) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  attributes.emplace_back(std::string(key), std::move(value));
}

// The pointer leads into attributes, so adding an attribute may invalidate it.
const std::string* ElementTree::find_attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Later siblings of the same name are never reached. The pointer leads into children and may
// dangle once that vector grows.
ElementTree* ElementTree::child_element(std::string_view child) {
  for (TreeNode& c : children) {
    if (c.kind == TreeNodeKind::Element && c.element.name == child) return &c.element;
  }
  return nullptr;
}

const ElementTree* ElementTree::child_element(std::string_view child) const {
  for (const TreeNode& c : children) {
    if (c.kind == TreeNodeKind::Element && c.element.name == child) return &c.element;
  }
  return nullptr;
}

Result<ElementTree> parse_element_tree(std::string_view element_text) {
  // XML_Parse takes the length as an int; 2^30 stays below its limit of 2^31 - 1.
  if (element_text.size() > std::size_t(1) << 30) return fail("the element is larger than 1 GiB");
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return fail("out of memory");
  TreeBuilder b{parser.get(), {}, false, {}, {}};
  XML_SetUserData(parser.get(), &b);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetCommentHandler(parser.get(), on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), on_pi);
  // The whole text goes in as the final piece, so an element left open is an error too.
  if (XML_Parse(parser.get(), element_text.data(), int(element_text.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    // After abort, expat's code says merely that parsing was aborted, so the builder's own message
    // comes first.
    std::string what =
        b.error.empty() ? std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) : b.error;
    // Expat counts lines from 1 but columns from 0, hence the + 1.
    return fail(what + " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
  }
  return std::move(b.root);
}

// Gives a copy, so it outlives the tree. An attribute written as Value="" gives an empty string,
// not none.
std::optional<std::string> tree_value(const ElementTree& tree, std::string_view path) {
  const ElementTree* e = walk(&tree, path);
  if (!e) return std::nullopt;
  const std::string* v = e->find_attribute("Value");
  if (!v) return std::nullopt;
  return *v;
}

void set_tree_value(ElementTree& tree, std::string_view path, std::string value) {
  ElementTree* e = walk(&tree, path);
  if (e) e->set_attribute("Value", std::move(value));
}

}  // namespace dovrel::xml
