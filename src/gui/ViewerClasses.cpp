#include "gui/ViewerClasses.h"

#include "gui/ArrangeQuestionForm.h"
#include "gui/BindQuestionForm.h"
#include "gui/SequenceQuestionForm.h"
#include "startup/ClassTable.h"

namespace velk {

std::vector<const TClassInfo*> ViewerClassTable() {
  // In registration order: "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm",
  // "SimpleQuestionForm", "TestQuestionForm".
  return {
      &TArrangeQuestionForm::StaticClassInfo(),
      &TBindQuestionForm::StaticClassInfo(),
      &TSequenceQuestionForm::StaticClassInfo(),
  };
}

void RegisterProgramClasses() { RegisterCoreClasses(ViewerClassTable()); }

}  // namespace velk
