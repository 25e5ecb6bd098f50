// Question predicates: stored conditions on a question (contains a text, weight in a range, of a
// type, has a code, carries a modifier, enabled, disabled, labels match, has a problem, and/or of
// others). A predicate is not tested by itself: verifier classes, one per pair of predicate class
// and question class, are found through the class registry (category
// "catQuestionPredicateVerifier", properties "PredicateClass" and "QuestionClass"), so that each
// question type can add its own. A check may return markers pointing at what made it true.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Labels.h"
#include "model/Question.h"
#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Versioned.h"

namespace velk {

// ---- markers ----

// A marker concerning the question as a whole; Text is a problem message.
class TQuestionMarker {
 public:
  explicit TQuestionMarker(std::string text) : Text_(std::move(text)) {}
  virtual ~TQuestionMarker() = default;
  const std::string& Text() const { return Text_; }
  void SetText(std::string text) { Text_ = std::move(text); }

 private:
  std::string Text_;
};

using TQuestionMarkerList = std::vector<std::unique_ptr<TQuestionMarker>>;

// A marked stretch of text: Text is a message or the excerpt around a hit, TextStart (1-based) and
// TextLength place the hit inside Text, SourceStart (0-based) and SourceLength in the linear text
// of the searched paper. Every number is >= 0 (internal error otherwise).
class TSpotQuestionMarker : public TQuestionMarker {
 public:
  explicit TSpotQuestionMarker(std::string text = std::string()) : TQuestionMarker(std::move(text)) {}
  int32_t TextStart() const { return TextStart_; }
  int32_t TextLength() const { return TextLength_; }
  int32_t SourceStart() const { return SourceStart_; }
  int32_t SourceLength() const { return SourceLength_; }
  void SetTextStart(int32_t value);
  void SetTextLength(int32_t value);
  void SetSourceStart(int32_t value);
  void SetSourceLength(int32_t value);

 private:
  int32_t TextStart_ = 0;
  int32_t TextLength_ = 0;
  int32_t SourceStart_ = 0;
  int32_t SourceLength_ = 0;
};

// A place in the question's own text.
class TContentPaperQuestionMarker : public TSpotQuestionMarker {
 public:
  explicit TContentPaperQuestionMarker(std::string text = std::string()) : TSpotQuestionMarker(std::move(text)) {}
};

// Text search in papers.
class TSearchHelper {
 public:
  // The widest stretch by which an excerpt grows on each side to reach a whole word.
  static constexpr int kMaxWordWidening = 100;

  // Appends one marker per case-insensitive occurrence of text in the paper, in text order: the
  // excerpt shows about 100 characters around the hit widened to whole words, with "..." on every
  // side where the paper's text goes on; a text of 100 characters or more shows the hit alone.
  static void FindTextSpots(const TPaper& paper, std::string_view text,
                            std::vector<std::unique_ptr<TSpotQuestionMarker>>& list);
  // Copies the text and the four numbers of spot into marker and appends it to list (the marker is
  // freed when copying fails).
  static void CopySpot(std::unique_ptr<TSpotQuestionMarker> marker, const TSpotQuestionMarker& spot,
                       TQuestionMarkerList& list);
};

// ---- predicates ----

class TQuestionPredicateVerifier;

class TQuestionPredicate : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TQuestionPredicate)
 public:
  TQuestionPredicate();
  ~TQuestionPredicate() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Gives a new predicate the values an editor starts from.
  virtual void SetDefaults() {}

  // One verifier of this predicate's class, as cached by VerifyPredicate.
  struct TVerifierSlot {
    const TClassDescriptor* Descriptor = nullptr;
    std::string QuestionClass;
    std::unique_ptr<TQuestionPredicateVerifier> Verifier;  // created on first use
  };
  std::vector<TVerifierSlot>& Verifiers() { return Verifiers_; }

 private:
  std::vector<TVerifierSlot> Verifiers_;
};

class TTrueQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TTrueQuestionPredicate)
 public:
  TTrueQuestionPredicate() = default;
};

class TCompositeQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TCompositeQuestionPredicate)
 public:
  TCompositeQuestionPredicate();
  ~TCompositeQuestionPredicate() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Takes ownership (the caller's pointer is emptied).
  void AddPredicate(std::unique_ptr<TQuestionPredicate> predicate);
  int PredicateCount() const { return int(Predicates_.size()); }
  // An index outside 0...PredicateCount()-1 is an internal error.
  TQuestionPredicate& GetPredicate(int index) const;

 private:
  std::vector<std::unique_ptr<TQuestionPredicate>> Predicates_;
};

// All children (IsAnd) or any child.
class TAndOrQuestionPredicate : public TCompositeQuestionPredicate {
  VELK_CLASS(TAndOrQuestionPredicate)
 public:
  TAndOrQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // IsAnd and one new text predicate.
  void SetDefaults() override;
  bool IsAnd = false;
};

// The question has an authoring problem (such as an empty text).
class TProblemQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TProblemQuestionPredicate)
 public:
  TProblemQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

class TWeightQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TWeightQuestionPredicate)
 public:
  TWeightQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // 1 ... the greatest question weight.
  void SetDefaults() override;
  int32_t MinWeight() const { return MinWeight_; }
  int32_t MaxWeight() const { return MaxWeight_; }
  // A negative value is an internal error.
  void SetMinWeight(int32_t value);
  void SetMaxWeight(int32_t value);

 private:
  int32_t MinWeight_ = 0;
  int32_t MaxWeight_ = 0;
};

// The question's own class has this storable name (a descendant class does not count).
class TTypeQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TTypeQuestionPredicate)
 public:
  TTypeQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::string QuestionClassName;
};

// The question's own modifiers include one of this storable name (any, when empty).
class TModifierQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TModifierQuestionPredicate)
 public:
  TModifierQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::string ModifierClassName;
};

class TTagQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TTagQuestionPredicate)
 public:
  TTagQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int64_t Tag() const { return Tag_; }
  // A negative value is an internal error.
  void SetTag(int64_t value);

 private:
  int64_t Tag_ = 0;
};

class TTextQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TTextQuestionPredicate)
 public:
  TTextQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  std::string Text;
};

class TEnabledQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TEnabledQuestionPredicate)
 public:
  TEnabledQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

class TDisabledQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TDisabledQuestionPredicate)
 public:
  TDisabledQuestionPredicate() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
};

// The question's labels satisfy the label expression.
class TLabelQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TLabelQuestionPredicate)
 public:
  TLabelQuestionPredicate();
  ~TLabelQuestionPredicate() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  TLabelExpression& Expression() const { return *Expression_; }

 private:
  std::unique_ptr<TLabelExpression> Expression_;
};

// ---- verifiers ----

// Tests one predicate class against one question class. Verify returns true when the predicate
// holds; a true result may append markers (the caller owns them), a false one leaves the list as it
// was. A verifier has no state.
class TQuestionPredicateVerifier : public TObject {
  VELK_CLASS(TQuestionPredicateVerifier)
 public:
  virtual bool Verify(const TQuestion& question, TQuestionPredicate& predicate,
                      TQuestionMarkerList& markers) const = 0;
};

// The dispatcher: runs every registered verifier of the predicate's class whose question class is
// the question's class or one of its ancestors (from "Question" down to the question's own class);
// true when any of them is.
bool VerifyPredicate(TQuestionPredicate& predicate, const TQuestion& question, TQuestionMarkerList& markers);

// Casts the predicate handed to a verifier to the class the verifier is registered for (an internal
// error when it is another).
template <class P>
P& PredicateAs(TQuestionPredicate& predicate) {
  P* p = dynamic_cast<P*>(&predicate);
  VELK_ASSERT(p != nullptr);
  return *p;
}
template <class Q>
const Q& QuestionAs(const TQuestion& question) {
  const Q* q = dynamic_cast<const Q*>(&question);
  VELK_ASSERT(q != nullptr);
  return *q;
}

#define VELK_DECLARE_VERIFIER(Name)                                                              \
  class Name : public TQuestionPredicateVerifier {                                               \
    VELK_CLASS(Name)                                                                             \
   public:                                                                                       \
    Name() = default;                                                                            \
    bool Verify(const TQuestion& question, TQuestionPredicate& predicate,                        \
                TQuestionMarkerList& markers) const override;                                    \
  };

VELK_DECLARE_VERIFIER(TTruePredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TAndOrPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TWeightPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TTypePredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TModifierPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TTagPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TEnabledPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TDisabledPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TLabelPredicateVerifierForQuestion)
VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForPaperQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForPaperQuestion)

// The excerpt markers of a text search over a paper, each copied into a new marker made by make()
// and appended to markers; true when anything was found.
template <class Make>
bool AddTextSpots(const TPaper& paper, std::string_view text, TQuestionMarkerList& markers, Make make) {
  std::vector<std::unique_ptr<TSpotQuestionMarker>> spots;
  TSearchHelper::FindTextSpots(paper, text, spots);
  for (const auto& spot : spots) TSearchHelper::CopySpot(make(), *spot, markers);
  return !spots.empty();
}

}  // namespace velk
