#include "startup/ClassTable.h"

#include "model/Modifiers.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "questions/RegExp.h"
#include "tech/ClassReg.h"

namespace velk {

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
  // vkArcTest (archive records) goes here.
  // vkmodScript (script modifier) goes here.
  t.push_back(&TvkmodSetEvaluationModel::StaticClassInfo());
  t.push_back(&TvkmodSetWeight::StaticClassInfo());
  t.push_back(&TvkTest::StaticClassInfo());
  t.push_back(&TStoredQuestion::StaticClassInfo());
  // Predicates and verifiers go here, in this order: ProblemQuestionPredicate,
  // ProblemPredicateVerifierForPaperQuestion, AndOrQuestionPredicate, AndOrPredicateVerifierForQuestion,
  // TrueQuestionPredicate, TruePredicateVerifierForQuestion, WeightQuestionPredicate,
  // WeightPredicateVerifierForQuestion, TypeQuestionPredicate, TypePredicateVerifierForQuestion,
  // ModifierQuestionPredicate, ModifierPredicateVerifierForQuestion, TagQuestionPredicate,
  // TagPredicateVerifierForQuestion, TextQuestionPredicate, TextPredicateVerifierForPaperQuestion,
  // EnabledQuestionPredicate, EnabledPredicateVerifierForQuestion, DisabledQuestionPredicate,
  // DisabledPredicateVerifierForQuestion.
  t.push_back(&TDir::StaticClassInfo());
  // LabelQuestionPredicate, LabelPredicateVerifierForQuestion go here.
  // 3.-7. question types: classification, matching, ordering, typed answer, choice
  // 6. typed answer: BasicTextPattern, CompositeTextPattern, vkaltSpawnSimpleQuestion, then
  t.push_back(&TRegExpProcessor::StaticClassInfo());
  //    then RegExpTextPattern, SimpleQuestion, SimpleQuestionState and its two verifiers
  // 8. viewer forms (GUI)
  t.insert(t.end(), viewerClasses.begin(), viewerClasses.end());
  // 9. script engine
  return t;
}

void RegisterCoreClasses(const std::vector<const TClassInfo*>& viewerClasses) {
  static bool done = false;
  if (done) return;
  done = true;
  ClassRegistry().RegisterClasses(CoreClassTable(viewerClasses));
}

}  // namespace velk
