#include "gui/ViewerClasses.h"

#include "startup/ClassTable.h"

namespace velk {

std::vector<const TClassInfo*> ViewerClassTable() {
  // In registration order: "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm",
  // "SimpleQuestionForm", "TestQuestionForm".
  return {};
}

void RegisterProgramClasses() { RegisterCoreClasses(ViewerClassTable()); }

}  // namespace velk
