// Modifiers and alterants. A modifier is stored with a question, a section or the profile; when a
// question is planned it inspects the copy, decides (randomly or not) and records each decided
// change as an alterant, which is applied at once and can be replayed later on a fresh clone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TQuestion;
class TEvaluationModel;
class TvkAlterantList;

class TvkModifier : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TvkModifier)
 public:
  TvkModifier() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Looks at the copy and records (and applies) the alterants it decides on. The copy is passed
  // by reference: callers continue with whatever object it holds afterwards.
  virtual void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants);
  virtual void DiscardSources() {}
};

class TvkAlterant : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TvkAlterant)
 public:
  TvkAlterant() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Deterministic: depends only on the stored values and the copy.
  virtual void ApplyTo(std::unique_ptr<TQuestion>& copy);
};

class TvkModifierList : public TVersionedObjectEx, public IChangeListener, public IStorable {
  VELK_CLASS(TvkModifierList)
 public:
  TvkModifierList() = default;
  ~TvkModifierList() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  void Add(std::unique_ptr<TvkModifier> modifier);
  void Clear();
  int ModifierCount() const { return int(Items_.size()); }
  TvkModifier& GetModifier(int index) const;
  void ApplyAll(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants);
  void DiscardSources();

 private:
  std::vector<std::unique_ptr<TvkModifier>> Items_;
};

class TvkAlterantList : public TVersionedObjectEx, public IChangeListener, public IStorable {
  VELK_CLASS(TvkAlterantList)
 public:
  TvkAlterantList() = default;
  ~TvkAlterantList() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  void Add(std::unique_ptr<TvkAlterant> alterant);
  void Clear();
  int AlterantCount() const { return int(Items_.size()); }
  TvkAlterant& GetAlterant(int index) const;
  void ReplayAll(std::unique_ptr<TQuestion>& copy);

 private:
  std::vector<std::unique_ptr<TvkAlterant>> Items_;
};

class TvkmodSetWeight : public TvkModifier {
  VELK_CLASS(TvkmodSetWeight)
 public:
  TvkmodSetWeight() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  int32_t NewWeight() const { return NewWeight_; }
  void SetNewWeight(int32_t value);

 private:
  int32_t NewWeight_ = 1;
};

class TvkaltSetWeight : public TvkAlterant {
  VELK_CLASS(TvkaltSetWeight)
 public:
  TvkaltSetWeight() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  int32_t NewWeight() const { return NewWeight_; }
  void SetNewWeight(int32_t value);

 private:
  int32_t NewWeight_ = 1;
};

class TvkmodSetEvaluationModel : public TvkModifier, public IChangeListener {
  VELK_CLASS(TvkmodSetEvaluationModel)
 public:
  TvkmodSetEvaluationModel();
  ~TvkmodSetEvaluationModel() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;

  TEvaluationModel& Model() const { return *Model_; }
  // Never nil (an internal error otherwise).
  void SetModel(std::unique_ptr<TEvaluationModel> model);
  // Storable names of the question types acted on; empty = every type that supports the model.
  const std::vector<std::string>& QuestionClassNames() const { return QuestionClassNames_; }
  void SetQuestionClassNames(const std::vector<std::string>& names);
  void AddQuestionClassName(std::string name);

 private:
  std::unique_ptr<TEvaluationModel> Model_;
  std::vector<std::string> QuestionClassNames_;
};

class TvkaltSetEvaluationModel : public TvkAlterant, public IChangeListener {
  VELK_CLASS(TvkaltSetEvaluationModel)
 public:
  TvkaltSetEvaluationModel() = default;
  ~TvkaltSetEvaluationModel() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;

  TEvaluationModel* Model() const { return Model_.get(); }
  void SetModel(std::unique_ptr<TEvaluationModel> model);

 private:
  std::unique_ptr<TEvaluationModel> Model_;
};

// One named value: a string, a 64-bit integer or a 64-bit float.
class TvkVar : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TvkVar)
 public:
  enum : uint8_t { kString = 0, kInt64 = 1, kDouble = 2 };
  TvkVar() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  const std::string& Name() const { return Name_; }
  uint8_t VarType() const { return VarType_; }
  const std::string& StringValue() const { return StringValue_; }
  int64_t Int64Value() const { return Int64Value_; }
  double DoubleValue() const { return DoubleValue_; }
  void SetName(std::string_view name);
  void SetString(std::string_view value);
  void SetInt64(int64_t value);
  void SetDouble(double value);
  // The text that replaces the variable's placeholder.
  std::string GetValueText() const;

 private:
  void ClearValues();
  std::string Name_;
  uint8_t VarType_ = kString;
  std::string StringValue_;
  int64_t Int64Value_ = 0;
  double DoubleValue_ = 0;
};

class TvkVarList : public TVersionedObjectEx, public IChangeListener, public IStorable {
  VELK_CLASS(TvkVarList)
 public:
  TvkVarList() = default;
  ~TvkVarList() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  void Add(std::unique_ptr<TvkVar> var);
  void Clear();
  int VarCount() const { return int(Items_.size()); }
  TvkVar& GetVar(int index) const;

 private:
  std::vector<std::unique_ptr<TvkVar>> Items_;
};

// Replaces every "$(name)" of the variable in the copy's texts by its value text and returns the
// number of replacements. growth accumulates what the replacements of one copy add to its texts;
// beyond kMaxVariableGrowth the copy is refused with a clear error (a value may hold the
// placeholders of later variables, so substitution could otherwise multiply a text without bound).
constexpr int64_t kMaxVariableGrowth = int64_t(16) << 20;
int SubstituteVariable(TQuestion& copy, const TvkVar& var, int64_t& growth);

// Fills the values of variables into the copy's texts: every "$(name)" becomes the value text.
class TvkaltVars : public TvkAlterant, public IChangeListener {
  VELK_CLASS(TvkaltVars)
 public:
  TvkaltVars();
  ~TvkaltVars() override;
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void ApplyTo(std::unique_ptr<TQuestion>& copy) override;
  TvkVarList& VarList() const { return *VarList_; }

 private:
  std::unique_ptr<TvkVarList> VarList_;
};

}  // namespace velk
