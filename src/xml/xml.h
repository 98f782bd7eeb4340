// XML for Live sets: a read-only document that keeps the byte range of every node and every
// attribute value, so callers can cut pieces out of a set and splice replacements in while every
// other byte stays as it was written; and small editable element trees read from the exact text
// of one element and written back without declaration or indentation.
//
// The document borrows its text: it holds offsets into it, never a copy, so the text must live
// as long as the document. Text between nodes is not stored as nodes; it is the gap between
// neighbouring nodes' ranges, decoded on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace dovrel::xml {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { Document, Element, Comment, ProcessingInstruction };

// Byte offsets into the document's text; end is one past the last byte.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  bool operator==(const Range&) const = default;
};

struct Attribute {
  std::string_view name;
  std::string_view value;  // decoded: references resolved, white space normalised
  Range value_range;       // the raw value between its quotes
};

class Document {
 public:
  // Parses UTF-8 text (the caller has checked the encoding). A document type declaration is
  // accepted; external entities are never loaded. The error is the reader's description of the
  // first fault with its line and column, e.g. "mismatched tag at line 3, column 5".
  //
  // What the document keeps beside the text stays within twice the text's size (kMemoryFactor),
  // so text and document together never take more than three times the text: a small file that
  // unpacks to a flood of tiny elements is refused as soon as it passes that, instead of
  // exhausting memory. Real sets need about two thirds of their text.
  static Result<Document> parse(std::string_view text);
  // The same document, read by a light pass of our own that is several times quicker on big
  // sets. It reads what Live writes: elements, attributes in either quote, the predefined and
  // character references, comments, processing instructions, CDATA sections and a plain XML
  // declaration, all checked as parse checks them. Anything else gives none, and then parse
  // gives the document or the sentence: a document type declaration, a byte order mark, a name
  // beyond ASCII, any fault, any of parse's limits. So it never refuses a text on its own.
  static std::optional<Document> parse_light(std::string_view text);
  static constexpr std::size_t kMemoryFactor = 2;
  // Documents smaller than this may use this much regardless of their size.
  static constexpr std::size_t kMinimumMemory = std::size_t(1) << 20;

  std::string_view text() const { return text_; }
  std::size_t node_count() const { return node_count_; }

  // Node 0 is the document itself; its range is the whole text.
  NodeId document() const { return 0; }
  // The root element.
  NodeId root() const { return root_; }

  NodeKind kind(NodeId n) const { return NodeKind(node(n).info >> kKindShift); }
  bool is_element(NodeId n) const { return kind(n) == NodeKind::Element; }
  Range range(NodeId n) const { return {node(n).begin, node(n).end}; }
  std::string_view raw(NodeId n) const {
    return text_.substr(node(n).begin, node(n).end - node(n).begin);
  }
  // An element's content between its start and end tags; empty (at the element's end) for an
  // element written as <x/>.
  Range content_range(NodeId n) const;
  // An element's name as written; empty for other nodes.
  std::string_view name(NodeId n) const;

  NodeId parent(NodeId n) const { return node(n).parent; }
  NodeId first_child(NodeId n) const { return node(n).first_child; }
  NodeId next_sibling(NodeId n) const { return node(n).next_sibling; }
  NodeId first_element_child(NodeId n) const;
  NodeId next_element_sibling(NodeId n) const;
  // Descendants are stored in document order right after their ancestor: the nodes n + 1 up to
  // (not including) descendants_end(n).
  NodeId descendants_end(NodeId n) const;

  // The element lookups below take kNoNode and then find nothing, so lookups chain safely.
  // The first child element with exactly that name.
  NodeId child_element(NodeId n, std::string_view name) const;
  // Child lookup step by step along a "/"-separated path; an empty step finds nothing.
  NodeId child_at_path(NodeId n, std::string_view path) const;

  // Attributes as written in the start tag, in document order.
  std::vector<Attribute> attributes(NodeId n) const;
  std::optional<Attribute> attribute(NodeId n, std::string_view name) const;
  std::optional<std::string_view> attribute_value(NodeId n, std::string_view name) const;
  // The "Value" attribute of the element that child_at_path reaches (the element itself for an
  // empty path).
  std::optional<std::string_view> path_value(NodeId n, std::string_view path) const;

  // When an element's first child is text, that text decoded; none otherwise.
  std::optional<std::string> leading_text(NodeId n) const;

 private:
  friend class Builder;
  static constexpr unsigned kKindShift = 29;
  static constexpr std::uint32_t kDecodedBit = 1u << 28;
  static constexpr std::uint32_t kHeadMask = kDecodedBit - 1;

  struct Node {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t parent;
    std::uint32_t first_child;
    std::uint32_t next_sibling;
    std::uint32_t info;  // kind in the top bits; for elements the start tag's length
  };
  // Attribute values that differ from their raw text (they hold references or white space
  // that the reader normalises), kept per element in node order.
  struct Decoded {
    NodeId node;
    std::uint32_t first;
  };

  // Nodes live in blocks of one large page each: the store grows with what has been parsed,
  // never moves a node once written, and never holds room for more than one block it hasn't
  // filled yet.
  static constexpr std::uint32_t kBlockNodes = (std::uint32_t(2) << 20) / sizeof(Node);
  const Node& node(NodeId n) const { return block(n / kBlockNodes)[n % kBlockNodes]; }
  Node& node(NodeId n) { return block(n / kBlockNodes)[n % kBlockNodes]; }
  Node* block(std::uint32_t b) const { return reinterpret_cast<Node*>(blocks_[b].get()); }

  // The decoded values of an element's attributes (index of its first value in
  // decoded_starts_), or none when they equal their raw text.
  std::optional<std::uint32_t> decoded_values(NodeId n) const;
  std::string_view decoded_value(std::uint32_t index) const;

  std::string_view text_;
  std::vector<platform::Buffer> blocks_;
  std::uint32_t node_count_ = 0;
  std::size_t memory_used_ = 0;
  NodeId root_ = kNoNode;
  std::vector<Decoded> decoded_;
  // Every decoded value, one after the other, and where each starts.
  std::string decoded_text_;
  std::vector<std::uint32_t> decoded_starts_;
  std::vector<std::pair<std::string, std::string>> entities_;  // internal general entities
};

// ---- element trees

struct TreeNode;

// An owned, editable copy of one element and its subtree.
struct ElementTree {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // names unique, in order
  std::vector<TreeNode> children;

  // Replaces the value in place, or appends a new attribute at the end.
  void set_attribute(std::string_view name, std::string value);
  const std::string* find_attribute(std::string_view name) const;
  // The first child element with exactly that name.
  ElementTree* child_element(std::string_view name);
  const ElementTree* child_element(std::string_view name) const;
};

enum class TreeNodeKind : std::uint8_t { Element, Text, Comment, ProcessingInstruction };

struct TreeNode {
  TreeNodeKind kind = TreeNodeKind::Element;
  std::string text;     // text and comments; a processing instruction's target, a space, its data
  ElementTree element;  // for elements
};

// Reads the exact text of one element (with nothing around it but white space). The error is
// the reader's description of the fault.
Result<ElementTree> parse_element_tree(std::string_view element_text);

// The "Value" attribute of the element reached along a "/"-separated path of first-child-by-name
// steps; none when a step or the attribute is missing.
std::optional<std::string> tree_value(const ElementTree& tree, std::string_view path);
// Sets that "Value" attribute (appending it when missing); does nothing when a step is missing.
void set_tree_value(ElementTree& tree, std::string_view path, std::string value);

// The tree as XML text: no declaration, no indentation added, childless elements as "<x />",
// attribute values and text escaped. Fails on a name that can't be written or text that isn't
// UTF-8.
Result<std::string> tree_text(const ElementTree& tree);

// How many nodes this thread's lookups have looked at so far (names read, children passed,
// start tags scanned). Tests count work with it instead of timing it.
std::uint64_t lookup_steps();

// ---- escaping: one rule set for each kind of file written

// An attribute value of a Live set (and of every element tree written): "&", "<", ">" and the
// double quote as entities; tab, line feed and carriage return as character references, since a
// reader turns raw ones into spaces and the value would name another folder. Every other byte
// stays as it is.
std::string escape_xml(std::string_view value);

// Text for an attribute value or element content of a DAWproject file: as escape_xml, and what
// XML 1.0 can't hold at all (other control characters, U+FFFE, U+FFFF, bytes that are no UTF-8)
// as U+FFFD, so the file always parses.
std::string escape_dawproject_xml(std::string_view text);

// ---- text helpers shared with the set readers

}  // namespace dovrel::xml
