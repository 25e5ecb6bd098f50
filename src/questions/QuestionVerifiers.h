// The problem and text verifiers of the question types, and the markers they make: a problem
// verifier reports authoring problems (empty options or items, too few of them, a missing right
// answer), a text verifier finds a text in the type's own papers (the question text is searched by
// the verifier of every paper question).
#pragma once

#include <cstdint>
#include <string>

#include "model/Predicates.h"

namespace velk {

// ---- markers ----

// An answer option of a choice question.
class TTestQuestionAnswerMarker : public TSpotQuestionMarker {
 public:
  TTestQuestionAnswerMarker(std::string text, int32_t answerIndex);
  int32_t AnswerIndex() const { return AnswerIndex_; }

 private:
  int32_t AnswerIndex_;
};

// An answer pattern of a typed-answer question.
class TSimpleQuestionAnswerMarker : public TSpotQuestionMarker {
 public:
  TSimpleQuestionAnswerMarker(std::string text, int32_t patternIndex);
  int32_t PatternIndex() const { return PatternIndex_; }

 private:
  int32_t PatternIndex_;
};

// An item of an ordering question: in Sequence (true) or in Trash (false).
class TSequenceQuestionItemMarker : public TSpotQuestionMarker {
 public:
  TSequenceQuestionItemMarker(std::string text, int32_t itemIndex, bool inSequence);
  int32_t ItemIndex() const { return ItemIndex_; }
  bool InSequence() const { return InSequence_; }

 private:
  int32_t ItemIndex_;
  bool InSequence_;
};

// An item of a matching question: a left (true) or a right (false) one.
class TBindQuestionItemMarker : public TSpotQuestionMarker {
 public:
  TBindQuestionItemMarker(std::string text, int32_t itemIndex, bool isLeft);
  int32_t ItemIndex() const { return ItemIndex_; }
  bool IsLeft() const { return IsLeft_; }

 private:
  int32_t ItemIndex_;
  bool IsLeft_;
};

// An item of a classification question, or with ItemIndex -1 the category's title.
class TArrangeQuestionItemMarker : public TSpotQuestionMarker {
 public:
  TArrangeQuestionItemMarker(std::string text, int32_t categoryIndex, int32_t itemIndex);
  int32_t CategoryIndex() const { return CategoryIndex_; }
  int32_t ItemIndex() const { return ItemIndex_; }

 private:
  int32_t CategoryIndex_;
  int32_t ItemIndex_;
};

// ---- verifiers ----

VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForArrangeQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForArrangeQuestion)
VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForBindQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForBindQuestion)
VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForSequenceQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForSequenceQuestion)
VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForSimpleQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForSimpleQuestion)
VELK_DECLARE_VERIFIER(TProblemPredicateVerifierForTestQuestion)
VELK_DECLARE_VERIFIER(TTextPredicateVerifierForTestQuestion)

}  // namespace velk
