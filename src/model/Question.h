// The abstract question of the test model and what every question type shares: weight, reference
// state, own modifiers, evaluation model, code, disabled flag and labels; the abstract answer
// state; the strict and lax evaluation models; the mapping scores; and the repository objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Labels.h"
#include "model/Modifiers.h"
#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Versioned.h"

namespace velk {

class TvkSection;
class TQuestion;

// A student's answer (or a question's reference answer), in the state class of a question type.
class TQuestionState : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TQuestionState)
 public:
  TQuestionState() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Copies source (which must be of this very class) into this object through a record.
  void Assign(const TQuestionState& source);
  // Back to the content of a freshly constructed object of this class.
  void Reset();
  std::unique_ptr<TQuestionState> Clone() const;
};

// How an answer is scored. Models have no parameters; two are equal when their records are.
class TEvaluationModel : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TEvaluationModel)
 public:
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::unique_ptr<TEvaluationModel> Clone() const;
  bool Equals(const TEvaluationModel& other) const;
  // A new object of the registered class of that storable name (must descend from this class).
  static std::unique_ptr<TEvaluationModel> CreateEvaluationModel(std::string_view storableName);

 protected:
  TEvaluationModel() = default;
};

// Strict scoring: 1 for an entirely right answer, else 0.
class TevmDichotomic : public TEvaluationModel {
  VELK_CLASS(TevmDichotomic)
 public:
  TevmDichotomic() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

// Lax scoring: a degree of rightness between 0 and 1.
class TevmLax : public TEvaluationModel {
  VELK_CLASS(TevmLax)
 public:
  TevmLax() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

// Raised when a question is handed an answer state of the wrong class or out of its range.
class EIncompatibleQuestionState : public EVelkError {
 public:
  EIncompatibleQuestionState() : EVelkError("Incompatible question state.") {}
};

// Scores of answers that are integer mappings (item i -> position or partner; -1 = not placed).
class TvkQuestionHelper {
 public:
  static float EvaluateMappingDichotomic(const std::vector<int32_t>& right, const std::vector<int32_t>& answer);
  static float EvaluateMappingLax(const std::vector<int32_t>& right, const std::vector<int32_t>& answer);
};

// Exposes a question's labels to label expressions.
class TQuestionLabelProvider : public TLabelProvider {
 public:
  explicit TQuestionLabelProvider(const TQuestion& question) : Question_(&question) {}
  int GetLabelCount() const override;
  std::string GetLabel(int index) const override;

 private:
  const TQuestion* Question_;
};

// The abstract question. Every concrete type passes its own class descriptor and the class of its
// answer state to this constructor: the reference state and the default evaluation model depend on
// the class being constructed.
// Constructing a question needs the class registry filled first: the default evaluation model is
// named by the class's "catQuestion" class info in ClassRegistry() and made through it. Programs
// and test programs register the core classes at their start (RegisterCoreClasses); a class of a
// test's own is registered with RegisterClassWithInfo. A class that is not registered fails to
// construct with "Class "NAME" not found.".
class TQuestion : public TVersionedObjectEx, public IChangeListener, public IStorable {
  VELK_CLASS(TQuestion)
 public:
  ~TQuestion() override;

  // IChangeListener: a change of a child is a change of the question.
  void ObjectChanged(TObject* subject) override;

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  // One-line text used in lists and titles.
  virtual std::string GetText() const;
  // Replaces every occurrence of find (without regard to case) in the question's papers.
  virtual int ReplaceText(std::string_view find, std::string_view replacement);
  virtual const TClassInfo& GetStateClass() const { return *StateClass_; }
  // Adds the alterants that the type applies to every planned copy (copy by reference).
  virtual void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants);
  virtual bool IsStateCompatible(const TQuestionState& state) const = 0;
  virtual float Evaluate(const TQuestionState& state) const;
  // Removes everything that is not needed to show the question to the student.
  virtual void Clear();
  virtual void SetDefaultContent();
  // Drops the pasted source data of the pictures of every paper and modifier.
  virtual void DiscardSources();

  TvkSection* Section() const { return Section_; }
  void SetSection(TvkSection* section) { Section_ = section; }

  int32_t Points() const { return Points_; }
  void SetPoints(int32_t value);
  static void CheckWeight(int32_t value);
  static constexpr int32_t MaxWeight() { return 1000; }

  TQuestionState& State() { return *State_; }
  const TQuestionState& State() const { return *State_; }
  TvkModifierList& Modifiers() { return *Modifiers_; }
  const TvkModifierList& Modifiers() const { return *Modifiers_; }

  TEvaluationModel* EvaluationModel() const { return EvaluationModel_.get(); }
  void SetEvaluationModel(std::unique_ptr<TEvaluationModel> model);

  int64_t Tag() const { return Tag_; }
  void SetTag(int64_t value);
  bool Disabled() const { return Disabled_; }
  void SetDisabled(bool value);

  const std::vector<std::string>& Labels() const { return Labels_; }
  void SetLabels(const std::vector<std::string>& list);
  int LabelCount() const { return int(Labels_.size()); }
  std::string GetLabel(int index) const;
  std::unique_ptr<TQuestionLabelProvider> CreateLabelProvider() const;
  // Fails with the label-rule message unless label is acceptable.
  static void CheckLabel(std::string_view label);

  void CheckState(const TQuestionState& state) const;
  // The planned copy: a clone changed by the implicit alterants, the own modifiers and those of
  // every enclosing section from the innermost outward; every change is recorded in alterants.
  std::unique_ptr<TQuestion> PrepareInstance(TvkAlterantList& alterants) const;
  std::unique_ptr<TQuestion> Clone() const;

  // Class metadata of the question class cls (category "catQuestion").
  static std::unique_ptr<TEvaluationModel> CreateDefaultEvaluationModel(const TClassInfo& cls);
  static bool IsEvaluationModelSupported(const TClassInfo& cls, std::string_view modelName);
  static std::string GetViewerClassName(const TClassInfo& cls);
  bool IsEvaluationModelSupported(std::string_view modelName) const {
    return IsEvaluationModelSupported(ClassInfo(), modelName);
  }
  std::string GetViewerClassName() const { return GetViewerClassName(ClassInfo()); }
  // A new question of the registered class of that storable name (must descend from TQuestion).
  static std::unique_ptr<TQuestion> CreateQuestion(std::string_view storableName);

 protected:
  TQuestion(const TClassInfo& ownClass, const TClassInfo& stateClass);
  // Scoring contract shared by the types: true for the strict model, false for the lax one; any
  // other situation (no model, unknown model) is an internal error.
  bool IsDichotomic() const;

 private:
  TvkSection* Section_ = nullptr;
  int32_t Points_ = 1;
  const TClassInfo* StateClass_;
  std::unique_ptr<TQuestionState> State_;
  std::unique_ptr<TvkModifierList> Modifiers_;
  std::unique_ptr<TEvaluationModel> EvaluationModel_;
  int64_t Tag_ = 0;
  bool Disabled_ = false;
  std::vector<std::string> Labels_;
};

// A question with a rich-text body; base of the concrete question types.
class TPaperQuestion : public TQuestion {
  VELK_CLASS(TPaperQuestion)
 public:
  ~TPaperQuestion() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // The one-line summary of the question's text.
  std::string GetText() const override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void DiscardSources() override;
  TPaper& Question() const { return *Question_; }

 protected:
  TPaperQuestion(const TClassInfo& ownClass, const TClassInfo& stateClass);

 private:
  std::unique_ptr<TPaper> Question_;
};

// Top-level repository object. ID and Title are supplied by the repository or the loader and are
// not part of the object's record.
class TStoredObject : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TStoredObject)
 public:
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  uint64_t ID() const { return ID_; }
  void SetID(uint64_t id) { ID_ = id; }
  const std::string& Title() const { return Title_; }
  void SetTitle(std::string title) { Title_ = std::move(title); }

 protected:
  TStoredObject() = default;

 private:
  uint64_t ID_ = 0;
  std::string Title_;
};

// A folder of the repository.
class TDir : public TStoredObject {
  VELK_CLASS(TDir)
 public:
  TDir() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

// Repository wrapper of one question.
class TStoredQuestion : public TStoredObject, public IChangeListener {
  VELK_CLASS(TStoredQuestion)
 public:
  TStoredQuestion() = default;
  ~TStoredQuestion() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  TQuestion* Question() const { return Question_.get(); }
  void SetQuestion(std::unique_ptr<TQuestion> question);

 private:
  std::unique_ptr<TQuestion> Question_;
};

}  // namespace velk
