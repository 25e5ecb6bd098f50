#include "startup/ClassTable.h"

#include "questions/RegExp.h"
#include "tech/ClassReg.h"

namespace velk {

std::vector<const TClassInfo*> CoreClassTable(const std::vector<const TClassInfo*>& viewerClasses) {
  std::vector<const TClassInfo*> t;
  // Units in order; each unit's classes in the order it registers them.
  // 1. profile unit
  // 2. test model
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
