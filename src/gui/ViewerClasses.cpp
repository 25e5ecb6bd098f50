#include "gui/ViewerClasses.h"

#include "gui/SimpleQuestionForm.h"
#include "gui/TestQuestionForm.h"
#include "startup/ClassTable.h"

namespace velk {

std::vector<const TClassInfo*> ViewerClassTable() {
  // In registration order: "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm",
  // "SimpleQuestionForm", "TestQuestionForm".
  return {
      &TSimpleQuestionForm::StaticClassInfo(),
      &TTestQuestionForm::StaticClassInfo(),
  };
}

void RegisterProgramClasses() { RegisterCoreClasses(ViewerClassTable()); }

}  // namespace velk
