// The YAML layer of the source format: a small tree of nodes read strictly from text (libfyaml's
// parser; duplicate keys, anchors, aliases, tags, several documents and deep nesting refused, every
// error with line and column) and written back as block YAML whose scalars read back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velk::cli {

enum class TNodeKind { Undefined, Null, Scalar, Sequence, Map };
enum class TNodeStyle { Block, Flow };

// A place in the source text: 1-based line and column (in characters); Line 0 for nodes made in
// memory. Begin and End are byte offsets of the node's text.
struct TMark {
  int Line = 0;
  int Column = 0;
  size_t Begin = 0;
  size_t End = 0;
  bool IsNull() const { return Line == 0; }
};

// A handle to a node; copies share the node (writing through one is seen through all).
class TNode {
 public:
  TNode() = default;  // undefined: what a missing key gives
  explicit TNode(TNodeKind kind);
  TNode(std::string scalar);  // NOLINT: a scalar is written as its text
  TNode(const char* scalar) : TNode(std::string(scalar)) {}
  TNode(bool value) : TNode(std::string(value ? "true" : "false")) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TNode(T value) : TNode(std::to_string(value)) {}

  TNodeKind Kind() const;
  bool IsDefined() const { return Kind() != TNodeKind::Undefined; }
  bool IsNull() const { return Kind() == TNodeKind::Null; }
  bool IsScalar() const { return Kind() == TNodeKind::Scalar; }
  bool IsSequence() const { return Kind() == TNodeKind::Sequence; }
  bool IsMap() const { return Kind() == TNodeKind::Map; }
  explicit operator bool() const { return IsDefined(); }

  // The text of a scalar (empty for anything else).
  const std::string& Scalar() const;
  // True for a scalar written in quotes or as a block (never taken for null).
  bool Quoted() const;
  // Items of a sequence or pairs of a map.
  size_t size() const;
  const TMark& Mark() const;

  // The value of a map's key; undefined when the key is missing or this is no map.
  TNode operator[](std::string_view key) const;
  const std::vector<std::pair<TNode, TNode>>& Pairs() const;
  const std::vector<TNode>& Items() const;
  std::vector<TNode>::const_iterator begin() const { return Items().begin(); }
  std::vector<TNode>::const_iterator end() const { return Items().end(); }

  // Building (a node made in memory): Set replaces a key's value or appends the key.
  void Set(std::string_view key, TNode value);
  void Push(TNode value);
  void SetStyle(TNodeStyle style);
  TNodeStyle Style() const;

  struct TData;

 private:
  explicit TNode(std::shared_ptr<TData> data) : Data_(std::move(data)) {}
  friend class TYamlBuilder;
  std::shared_ptr<TData> Data_;
};

// Parses one document. Failures throw ECliError "FILE:LINE:COLUMN: message" (a message about the
// text as a whole has no position); an empty text gives an undefined node.
TNode ParseYaml(std::string_view text, const std::string& fileName, int maxNesting);

// The first byte of text that is not part of well-formed UTF-8, or npos.
size_t FindInvalidUtf8(std::string_view text);
// Line and column (1-based, columns in characters) of a byte offset of text.
std::pair<int, int> LineColumnAt(std::string_view text, size_t offset);

// Block YAML of the tree (a map or a sequence at the top), ending in a line break. Every scalar
// reads back as the same text: plain where that is safe, as a literal block for texts of several
// lines, double-quoted otherwise.
std::string EmitYaml(const TNode& root);

}  // namespace velk::cli
