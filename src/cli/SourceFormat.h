// Internals of the readable source format: the reading and writing contexts, the value helpers and
// the tables of question types and modifier kinds, each kind mapped by one read/write pair.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "cli/Cli.h"
#include "cli/Yaml.h"
#include "paper/Paper.h"

namespace velk::cli {

// The keys one kind of map allows, and how messages name that kind ("a section", "an option").
struct TKeySet {
  std::string Owner;
  std::vector<std::string_view> Keys;
};
namespace keys {
extern const TKeySet File, Test, Section, Option, BasicPattern, RegExpPattern, CompositePattern, PaperItem, Category,
    Pair, Mark, Record, StateRecord, ChoiceState, AnswerState;
}
// Every kind of map of the format: those above, each question type, each modifier kind, the
// profile and its result switches.
const std::vector<TKeySet>& AllKeySets();
// The keys of the profile and of its "results" map.
const TKeySet& ProfileKeys();
const TKeySet& ResultKeys();

class TSourceReader {
 public:
  // source: the text being read (names the place of a character that cannot be stored); doc, when
  // given, receives the source place of each object read, the files read and the pictures made.
  TSourceReader(std::string file, std::string baseDir, std::string_view source = {}, TDocument* doc = nullptr)
      : File_(std::move(file)), BaseDir_(std::move(baseDir)), Source_(source), Doc_(doc) {}

  [[noreturn]] void Fail(const TNode& node, const std::string& message) const;
  [[noreturn]] void FailAt(const TMark& mark, const std::string& message) const;
  // Fails unless node is a map whose keys are all in the set.
  void CheckMap(const TNode& node, const TKeySet& allowed) const;
  // Fails at a key the set does not allow: the allowed keys, and the nearest one when the key looks
  // like a slip of the pen, or, failing that, the kind of map it belongs to (a key in the wrong
  // place, or of the wrong indentation).
  [[noreturn]] void UnknownKey(const TNode& key, const TKeySet& allowed) const;
  // Fails at a word that is none of the allowed ones: "unknown WHAT "word" (expected one of: ...)"
  // and the nearest one.
  [[noreturn]] void UnknownWord(const TNode& node, const std::string& what, const std::vector<std::string>& allowed,
                                const std::string& more = {}) const;
  void CheckSequence(const TNode& node) const;
  // map[key], failing at the map when it is missing.
  TNode Need(const TNode& map, const char* key) const;
  // Scalars. A null node is the empty text.
  std::string Utf8(const TNode& node) const;
  std::string Text(const TNode& node) const;  // Windows-1251
  int64_t Int(const TNode& node, int64_t min, int64_t max) const;
  bool Bool(const TNode& node) const;
  float Single(const TNode& node) const;
  double Double(const TNode& node) const;
  std::vector<int32_t> IntList(const TNode& node, int64_t min, int64_t max) const;
  std::vector<std::string> TextList(const TNode& node) const;
  std::string Base64(const TNode& node) const;
  // Runs action; a failure of the model (its setters' messages) is reported at node.
  void Check(const TNode& node, const std::function<void()>& action) const;
  // The same for the value of key, naming the key and what it allows.
  void Check(const TNode& node, std::string_view key, std::string_view allowed, const std::function<void()>& action) const;
  // Notes where object was read from.
  void Note(const void* object, const TNode& node) const {
    if (Doc_ && !node.Mark().IsNull())
      Doc_->Places[object] = {node.Mark().Line, node.Mark().Column, node.Mark().Begin, node.Mark().End};
  }
  // " (expected one of: a, b, c)"
  static std::string Expected(const std::vector<std::string_view>& allowed);

  void Paper(const TNode& node, TPaper& paper) const;
  std::unique_ptr<TEvaluationModel> Model(const TNode& node) const;
  void Modifiers(const TNode& node, TvkModifierList& list) const;
  std::unique_ptr<TvkModifier> Modifier(const TNode& node) const;
  std::unique_ptr<TQuestion> Question(const TNode& node) const;
  // Loads a bag record given as base64 into object.
  void Record(const TNode& node, TObject& object) const;

  const std::string& File() const { return File_; }
  // Files not yet written (a dump's pictures) that pictures may name; looked up before the disk.
  void SetPendingFiles(const std::vector<TOutputFile>* files) { Pending_ = files; }

 private:
  // The bytes of a file that a picture or a pasted source names.
  std::string ReadPictureFile(const TNode& node, std::string& name) const;
  // A picture's data from the file that item names (with its format, given or told by the bytes).
  void Picture(const TNode& item, TGPO& gpo) const;
  // The pending file of that path or name, or nullptr.
  const TOutputFile* PendingFile(const std::string& path, const std::string& name) const;
  std::string File_;
  std::string BaseDir_;
  std::string_view Source_;
  TDocument* Doc_;
  const std::vector<TOutputFile>* Pending_ = nullptr;
};

class TSourceWriter {
 public:
  explicit TSourceWriter(std::string pictureDir, std::vector<TOutputFile>* files = nullptr)
      : PictureDir_(std::move(pictureDir)), Files_(files) {}

  static TNode Text(std::string_view cp1251);
  static TNode Single(float value);
  static TNode Double(double value);
  static TNode IntList(const std::vector<int32_t>& values);
  static TNode TextList(const std::vector<std::string>& values);
  static std::string Base64(std::string_view bytes);
  TNode Paper(const TPaper& paper);
  // Storable name of the model, or a short word for the two standard ones.
  static TNode Model(const TEvaluationModel* model);
  TNode Modifiers(const TvkModifierList& list);
  TNode Modifier(const TvkModifier& modifier);
  TNode Question(const TQuestion& question);
  static TNode Record(const TObject& object);

 private:
  // The path written for a file of the picture directory (as given, relative to the working one).
  std::string Named(const std::string& name) const;
  std::string PictureDir_;
  std::vector<TOutputFile>* Files_;
  int PictureCount_ = 0;
};

// One question type: its source word, its class and the pair that maps its own values (everything
// beyond the values every question shares).
struct TQuestionType {
  const char* Word;
  const TClassInfo& (*Class)();
  std::vector<std::string_view> Keys;
  void (*Read)(const TSourceReader& reader, const TNode& node, TQuestion& question);
  void (*Write)(TSourceWriter& writer, TNode& node, const TQuestion& question);
};
const std::vector<TQuestionType>& QuestionTypes();

// One modifier kind, likewise.
struct TModifierKind {
  const char* Word;
  const TClassInfo& (*Class)();
  std::vector<std::string_view> Keys;
  void (*Read)(const TSourceReader& reader, const TNode& node, TvkModifier& modifier);
  void (*Write)(TSourceWriter& writer, TNode& node, const TvkModifier& modifier);
};
const std::vector<TModifierKind>& ModifierKinds();

// The readable form of an answer state ({"selected": [...]} or {"answer": ...}) of the state
// classes the tool knows; false for others.
bool StateToYaml(const TQuestionState& state, TNode& out);
void StateFromYaml(const TSourceReader& reader, const TNode& node, TQuestionState& state);

}  // namespace velk::cli
