/*
 * Appends nodes to a document in the order a reader meets them, so ids grow in text order and a
 * parent comes before its children. A stack of open elements gives each new node its parent and
 * the sibling to link from; open pushes onto it and close pops. Nodes, decoded values and entities
 * are charged to one memory budget before they are stored, and the first limit passed leaves its
 * message for the reader.
 */
#include "xml/builder.h"

#include <algorithm>

namespace dovrel::xml {

Builder::Builder(Document& doc) : doc_(doc) {
  // The document must hold its text by now, since the budget, the page choice and the range of
  // node 0 all come from the text's size.
  budget_ = std::max(Document::kMinimumMemory, Document::kMemoryFactor * doc_.text_.size());
  doc_.memory_used_ = sizeof(Document::Node);
  new_block();
  doc_.node_count_ = 1;
  doc_.node(0) = {0,       std::uint32_t(doc_.text_.size()),
                  kNoNode, kNoNode,
                  kNoNode, std::uint32_t(NodeKind::Document) << Document::kKindShift};
  // The document node stays at the bottom of the stack, so a top-level element has a parent too.
  stack_.push_back({0, kNoNode});
}

bool Builder::refuse(std::string message) {
  // The first reason wins; a later failure that follows from it can't hide it.
  if (error_.empty()) error_ = std::move(message);
  return false;
}

// Large pages pay off only for sets big enough to fill several blocks.
void Builder::new_block() {
  bool big = doc_.text_.size() >= (std::size_t(8) << 20);
  doc_.blocks_.push_back(
      platform::allocate_buffer(std::size_t(Document::kBlockNodes) * sizeof(Document::Node), big));
}

// Counts bytes the document takes against its limit; false past it.
bool Builder::take(std::size_t bytes) {
  doc_.memory_used_ += bytes;
  if (doc_.memory_used_ <= budget_) return true;
  return refuse("too many elements for a set of this size");
}

NodeId Builder::add(std::uint32_t begin, std::uint32_t end, NodeKind kind, std::uint32_t head) {
  if (doc_.node_count_ >= kNoNode) {
    refuse("too many nodes");
    return kNoNode;
  }
  if (!take(sizeof(Document::Node))) return kNoNode;
  NodeId id = doc_.node_count_;
  // Ids fill the blocks in order, so a multiple of the block size is the first id without room;
  // the block must exist before node(id) is written.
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

NodeId Builder::open(std::uint32_t at, std::uint32_t head) {
  // The stack also counts the document node: with 4096 elements open its size is 4097, and the
  // next one is refused.
  if (stack_.size() > kMaxDepth) {
    refuse("elements nest deeper than 4096 levels");
    return kNoNode;
  }
  if (head > Document::kHeadMask) {
    refuse("a start tag is too long");
    return kNoNode;
  }
  bool top_level = stack_.size() == 1;
  // The end is provisional, equal to the start, until close sets it.
  NodeId id = add(at, at, NodeKind::Element, head);
  if (id == kNoNode) return kNoNode;
  if (top_level && doc_.root_ == kNoNode) doc_.root_ = id;
  stack_.push_back({id, kNoNode});
  return id;
}

void Builder::close(std::uint32_t end) {
  doc_.node(stack_.back().node).end = end;
  stack_.pop_back();
}

bool Builder::leaf(NodeKind kind, std::uint32_t begin, std::uint32_t end) {
  return add(begin, end, kind, 0) != kNoNode;
}

bool Builder::keep_decoded(NodeId id, std::size_t count, std::size_t bytes) {
  if (!take(sizeof(Document::Decoded) + count * sizeof(std::uint32_t) + bytes)) return false;
  // Records where this element's values will start, so exactly count calls of add_decoded must
  // follow before another element's. Being called right after open keeps these entries sorted by
  // node, which the binary search in decoded_values needs.
  doc_.decoded_.push_back({id, std::uint32_t(doc_.decoded_starts_.size())});
  doc_.node(id).info |= Document::kDecodedBit;
  return true;
}

void Builder::add_decoded(std::string_view value) {
  doc_.decoded_starts_.push_back(std::uint32_t(doc_.decoded_text_.size()));
  doc_.decoded_text_ += value;
}

bool Builder::entity(std::string_view name, std::string_view value) {
  // Markup inside an entity would make elements whose text stands elsewhere than their range.
  if (value.find('<') != std::string_view::npos)
    return refuse("entities that hold markup are not supported");
  if (!take(sizeof(doc_.entities_[0]) + name.size() + value.size())) return false;
  doc_.entities_.emplace_back(name, value);
  return true;
}

}  // namespace dovrel::xml
