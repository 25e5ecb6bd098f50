// Internals of the readable source format: the reading and writing contexts, the value helpers and
// the tables of question types and modifier kinds, each kind mapped by one read/write pair.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "paper/Paper.h"

namespace velk::cli {

class TSourceReader {
 public:
  TSourceReader(std::string file, std::string baseDir) : File_(std::move(file)), BaseDir_(std::move(baseDir)) {}

  [[noreturn]] void Fail(const YAML::Node& node, const std::string& message) const;
  [[noreturn]] void FailAt(const YAML::Mark& mark, const std::string& message) const;
  // Fails unless node is a map whose keys are all in allowed.
  void CheckMap(const YAML::Node& node, std::initializer_list<std::string_view> allowed) const;
  void CheckSequence(const YAML::Node& node) const;
  // map[key], failing at the map when it is missing.
  YAML::Node Need(const YAML::Node& map, const char* key) const;
  // Scalars. A null node is the empty text.
  std::string Utf8(const YAML::Node& node) const;
  std::string Text(const YAML::Node& node) const;  // Windows-1251
  int64_t Int(const YAML::Node& node, int64_t min, int64_t max) const;
  bool Bool(const YAML::Node& node) const;
  float Single(const YAML::Node& node) const;
  double Double(const YAML::Node& node) const;
  std::vector<int32_t> IntList(const YAML::Node& node, int64_t min, int64_t max) const;
  std::vector<std::string> TextList(const YAML::Node& node) const;
  std::string Base64(const YAML::Node& node) const;
  // Runs action; a failure of the model (its setters' messages) is reported at node.
  void Check(const YAML::Node& node, const std::function<void()>& action) const;

  void Paper(const YAML::Node& node, TPaper& paper) const;
  std::unique_ptr<TEvaluationModel> Model(const YAML::Node& node) const;
  void Modifiers(const YAML::Node& node, TvkModifierList& list) const;
  std::unique_ptr<TvkModifier> Modifier(const YAML::Node& node) const;
  std::unique_ptr<TQuestion> Question(const YAML::Node& node) const;
  // Loads a bag record given as base64 into object.
  void Record(const YAML::Node& node, TObject& object) const;

  const std::string& File() const { return File_; }

 private:
  std::string ReadPictureFile(const YAML::Node& node, std::string& name) const;
  std::string File_;
  std::string BaseDir_;
};

class TSourceWriter {
 public:
  explicit TSourceWriter(std::string pictureDir) : PictureDir_(std::move(pictureDir)) {}

  static YAML::Node Text(std::string_view cp1251);
  static YAML::Node Single(float value);
  static YAML::Node Double(double value);
  static YAML::Node IntList(const std::vector<int32_t>& values);
  static YAML::Node TextList(const std::vector<std::string>& values);
  static std::string Base64(std::string_view bytes);
  YAML::Node Paper(const TPaper& paper);
  // Storable name of the model, or a short word for the two standard ones.
  static YAML::Node Model(const TEvaluationModel* model);
  YAML::Node Modifiers(const TvkModifierList& list);
  YAML::Node Modifier(const TvkModifier& modifier);
  YAML::Node Question(const TQuestion& question);
  static YAML::Node Record(const TObject& object);

 private:
  // The path written for a file of the picture directory (as given, relative to the working one).
  std::string Named(const std::string& name) const;
  std::string PictureDir_;
  int PictureCount_ = 0;
};

// One question type: its source word, its class and the pair that maps its own values (everything
// beyond the values every question shares).
struct TQuestionType {
  const char* Word;
  const TClassInfo& (*Class)();
  std::vector<std::string_view> Keys;
  void (*Read)(const TSourceReader& reader, const YAML::Node& node, TQuestion& question);
  void (*Write)(TSourceWriter& writer, YAML::Node& node, const TQuestion& question);
};
const std::vector<TQuestionType>& QuestionTypes();

// One modifier kind, likewise.
struct TModifierKind {
  const char* Word;
  const TClassInfo& (*Class)();
  std::vector<std::string_view> Keys;
  void (*Read)(const TSourceReader& reader, const YAML::Node& node, TvkModifier& modifier);
  void (*Write)(TSourceWriter& writer, YAML::Node& node, const TvkModifier& modifier);
};
const std::vector<TModifierKind>& ModifierKinds();

// The readable form of an answer state ({"selected": [...]} or {"answer": ...}) of the state
// classes the tool knows; false for others.
bool StateToYaml(const TQuestionState& state, YAML::Node& out);
void StateFromYaml(const TSourceReader& reader, const YAML::Node& node, TQuestionState& state);

}  // namespace velk::cli
