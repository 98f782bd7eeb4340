// Filling a document with nodes as a reader meets them; internal to the xml module. Both
// readers (expat's and the light one) store through it, so they keep the same nodes and the same
// limits on depth, tag length, node count and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

namespace dovrel::xml {

class Builder {
 public:
  // Deeper nesting than any set has; the bound keeps every recursive walk over a document safe.
  static constexpr std::size_t kMaxDepth = 4096;

  // Starts the document over the text that doc already borrows.
  explicit Builder(Document& doc);

  // Each step below reports a passed limit by failing (kNoNode or false) with the reason in
  // error(); the reader stops there.
  //
  // An element whose start tag begins at `at` and is `head` bytes long; it stays open until
  // close, and the nodes added meanwhile are its children.
  NodeId open(std::uint32_t at, std::uint32_t head);
  void close(std::uint32_t end);
  bool leaf(NodeKind kind, std::uint32_t begin, std::uint32_t end);
  // The decoded values of every attribute of an element that has just been opened, given as
  // their number and their length in all, then each value in order through add_decoded.
  bool keep_decoded(NodeId id, std::size_t count, std::size_t bytes);
  void add_decoded(std::string_view value);
  // An internal general entity of the document type declaration.
  bool entity(std::string_view name, std::string_view value);

  const std::string& error() const { return error_; }

 private:
  struct Open {
    NodeId node;
    NodeId last_child;
  };

  bool refuse(std::string message);
  void new_block();
  bool take(std::size_t bytes);
  NodeId add(std::uint32_t begin, std::uint32_t end, NodeKind kind, std::uint32_t head);

  Document& doc_;
  std::vector<Open> stack_;
  std::size_t budget_ = 0;
  std::string error_;
};

}  // namespace dovrel::xml
