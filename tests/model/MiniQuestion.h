// Small concrete question types for the model tests: an answer is an integer mapping, the text is
// one plain string (so text replacement can be observed without papers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"
#include "tech/Text.h"

namespace velk::testing {

class TMiniState : public TQuestionState {
  VELK_CLASS(TMiniState)
 public:
  TMiniState() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  const std::vector<int32_t>& Mapping() const { return Mapping_; }
  void SetMapping(std::vector<int32_t> m);

 private:
  std::vector<int32_t> Mapping_;
};

// Default model "evmDichotomic", both models supported.
class TMiniQuestion : public TQuestion {
  VELK_CLASS(TMiniQuestion)
 public:
  TMiniQuestion() : TMiniQuestion(StaticClassInfo()) {}
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::string GetText() const override { return Text_; }
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;
  bool IsStateCompatible(const TQuestionState& state) const override;
  float Evaluate(const TQuestionState& state) const override;
  void Clear() override;

  TMiniState& MiniState() { return static_cast<TMiniState&>(State()); }
  void SetText(std::string text);
  // When not 0, every planned copy gets a weight alterant with this weight first.
  int32_t ImplicitWeight = 0;

 protected:
  explicit TMiniQuestion(const TClassInfo& cls) : TQuestion(cls, TMiniState::StaticClassInfo()) {}

 private:
  std::string Text_;
};

// Default model "evmLax", and only that one supported.
class TMiniLaxQuestion : public TMiniQuestion {
  VELK_CLASS(TMiniLaxQuestion)
 public:
  TMiniLaxQuestion() : TMiniQuestion(StaticClassInfo()) {}
};

// A question with a paper body and a package of items (papers besides the question's own).
class TMiniPaperQuestion : public TPaperQuestion {
  VELK_CLASS(TMiniPaperQuestion)
 public:
  TMiniPaperQuestion();
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int ReplaceText(std::string_view find, std::string_view replacement) override;
  void DiscardSources() override;
  bool IsStateCompatible(const TQuestionState& state) const override {
    return dynamic_cast<const TMiniState*>(&state) != nullptr;
  }
  TContentPackage& Items() { return Items_; }

 private:
  TContentPackage Items_;
};

// Registers the question types (once per process).
void RegisterMiniClasses();

// Counts the notifications of the objects it listens to.
class TChangeCounter : public IChangeListener {
 public:
  void ObjectChanged(TObject*) override { ++Count; }
  int Count = 0;
};

// The message of the EVelkError that f throws, as UTF-8 (empty when nothing is thrown).
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return std::string();
}

}  // namespace velk::testing
