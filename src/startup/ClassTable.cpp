/*
 * Builds one ordered list of class descriptions and hands it to a class registry in a single call.
 * The list is put together afresh on each request: the fixed classes unit by unit, the caller's
 * viewer classes next to last, the script engine's class at the end. That last class doubles as
 * the mark by which a later registration recognises that the work is done, so the builder and the
 * registering function have to agree on it. The overload without a registry argument goes through
 * the same check on the global registry.
 */
#include "startup/ClassTable.h"

#include "model/Archive.h"
#include "model/Modifiers.h"
#include "model/Predicates.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/QuestionVerifiers.h"
#include "questions/RegExp.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "script/ScriptModifier.h"
#include "tech/ClassReg.h"

namespace velk {

// Returns pointers to the objects that the StaticClassInfo functions refer to, so the caller owns
// the vector but not its entries. The viewer pointers are copied in as given, neither checked nor
// sorted. Without viewers the table has 72 entries; with three viewers it has 75, the viewers at
// indexes 71 to 73 and the script engine at 74.
std::vector<const TClassInfo*> CoreClassTable(const std::vector<const TClassInfo*>& viewerClasses) {
  std::vector<const TClassInfo*> t;
  // Units in order; each unit's classes in the order it registers them.
  // 1. profile unit
  t.push_back(&TvkTestProfileCollection::StaticClassInfo());
  // 2. test model
  t.push_back(&TevmDichotomic::StaticClassInfo());
  t.push_back(&TevmLax::StaticClassInfo());
  t.push_back(&TvkaltSetEvaluationModel::StaticClassInfo());
  t.push_back(&TvkaltSetWeight::StaticClassInfo());
  t.push_back(&TvkaltVars::StaticClassInfo());
  t.push_back(&TvkArcTest::StaticClassInfo());
  t.push_back(&TvkmodScript::StaticClassInfo());
  t.push_back(&TvkmodSetEvaluationModel::StaticClassInfo());
  t.push_back(&TvkmodSetWeight::StaticClassInfo());
  t.push_back(&TvkTest::StaticClassInfo());
  t.push_back(&TStoredQuestion::StaticClassInfo());
  // From here each predicate is followed directly by its verifier. The problem and text predicates
  // get one for paper questions only; their verifiers for the other question types stand in units
  // 3 to 7, next to the question they serve.
  t.push_back(&TProblemQuestionPredicate::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForPaperQuestion::StaticClassInfo());
  t.push_back(&TAndOrQuestionPredicate::StaticClassInfo());
  t.push_back(&TAndOrPredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TTrueQuestionPredicate::StaticClassInfo());
  t.push_back(&TTruePredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TWeightQuestionPredicate::StaticClassInfo());
  t.push_back(&TWeightPredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TTypeQuestionPredicate::StaticClassInfo());
  t.push_back(&TTypePredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TModifierQuestionPredicate::StaticClassInfo());
  t.push_back(&TModifierPredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TTagQuestionPredicate::StaticClassInfo());
  t.push_back(&TTagPredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TTextQuestionPredicate::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForPaperQuestion::StaticClassInfo());
  t.push_back(&TEnabledQuestionPredicate::StaticClassInfo());
  t.push_back(&TEnabledPredicateVerifierForQuestion::StaticClassInfo());
  t.push_back(&TDisabledQuestionPredicate::StaticClassInfo());
  t.push_back(&TDisabledPredicateVerifierForQuestion::StaticClassInfo());
  // Stands between two predicate pairs because position follows the unit's order, not the kind of
  // class.
  t.push_back(&TDir::StaticClassInfo());
  t.push_back(&TLabelQuestionPredicate::StaticClassInfo());
  t.push_back(&TLabelPredicateVerifierForQuestion::StaticClassInfo());
  // 3.-7. question types: classification, matching, ordering, typed answer, choice
  // 3. classification
  t.push_back(&TArrangeQuestion::StaticClassInfo());
  // In units 3 to 7 the state class comes right after its question class.
  t.push_back(&TArrangeQuestionState::StaticClassInfo());
  t.push_back(&TvkaltSpawnArrangeQuestion::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForArrangeQuestion::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForArrangeQuestion::StaticClassInfo());
  // 4. matching
  t.push_back(&TBindQuestion::StaticClassInfo());
  t.push_back(&TBindQuestionState::StaticClassInfo());
  t.push_back(&TvkaltSpawnBindQuestion::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForBindQuestion::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForBindQuestion::StaticClassInfo());
  // 5. ordering
  t.push_back(&TvkaltSpawnSequenceQuestion::StaticClassInfo());
  // Unlike in the two units before, the spawn class precedes the question here.
  t.push_back(&TSequenceQuestion::StaticClassInfo());
  t.push_back(&TSequenceQuestionState::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForSequenceQuestion::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForSequenceQuestion::StaticClassInfo());
  // 6. typed answer
  t.push_back(&TBasicTextPattern::StaticClassInfo());
  t.push_back(&TCompositeTextPattern::StaticClassInfo());
  t.push_back(&TvkaltSpawnSimpleQuestion::StaticClassInfo());
  t.push_back(&TRegExpProcessor::StaticClassInfo());
  t.push_back(&TRegExpTextPattern::StaticClassInfo());
  t.push_back(&TSimpleQuestion::StaticClassInfo());
  t.push_back(&TSimpleQuestionState::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForSimpleQuestion::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForSimpleQuestion::StaticClassInfo());
  // 7. choice
  t.push_back(&TvkaltNoCorrectAnswer::StaticClassInfo());
  t.push_back(&TvkaltShuffle::StaticClassInfo());
  t.push_back(&TvkaltSingleChoice::StaticClassInfo());
  t.push_back(&TvkmodNoCorrectAnswer::StaticClassInfo());
  t.push_back(&TvkmodNoSingleChoiceHint::StaticClassInfo());
  t.push_back(&TvkmodShuffle::StaticClassInfo());
  t.push_back(&TTestQuestion::StaticClassInfo());
  t.push_back(&TTestQuestionState::StaticClassInfo());
  t.push_back(&TProblemPredicateVerifierForTestQuestion::StaticClassInfo());
  t.push_back(&TTextPredicateVerifierForTestQuestion::StaticClassInfo());
  // These two close the unit, after the verifiers, apart from the other modifiers above.
  t.push_back(&TvkmodSetNoCorrectAnswerContent::StaticClassInfo());
  t.push_back(&TvkaltSetTestAnswerContent::StaticClassInfo());
  // 8. viewer forms (GUI)
  t.insert(t.end(), viewerClasses.begin(), viewerClasses.end());
  // 9. script engine
  t.push_back(&TvkPascalScriptVM::StaticClassInfo());
  return t;
}

// Once the mark is found, viewerClasses is ignored: if a first call passed no viewers, a later
// call that passes some adds none of them.
void RegisterCoreClasses(TClassRegistry& registry, const std::vector<const TClassInfo*>& viewerClasses) {
  // Registering is all or nothing, so the table is in the registry exactly when its last class is:
  // the table counts as done only once every class of it has been registered.
  if (registry.IsRegistered(TvkPascalScriptVM::StaticClassInfo().StorableName())) return;
  // The whole table goes in one call, viewers included; split into several calls, a failure could
  // leave the earlier classes registered.
  registry.RegisterClasses(CoreClassTable(viewerClasses));
}

void RegisterCoreClasses(const std::vector<const TClassInfo*>& viewerClasses) {
  // Passing the registry first selects the overload above, so this does not call itself.
  RegisterCoreClasses(ClassRegistry(), viewerClasses);
}

}  // namespace velk
