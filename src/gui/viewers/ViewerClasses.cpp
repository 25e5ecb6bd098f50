/*
 * Lists the class descriptors of the five question viewer forms and passes them to the core's
 * registration.
 */
#include "gui/viewers/ViewerClasses.h"

#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/BindQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"
#include "gui/viewers/SimpleQuestionForm.h"
#include "gui/viewers/TestQuestionForm.h"
#include "startup/ClassTable.h"

namespace velk {

// Holds pointers to the descriptors the classes themselves hand out, not copies. A new viewer form
// needs its own entry, because this list is what RegisterProgramClasses passes on.
std::vector<const TClassInfo*> ViewerClassTable() {
  // In registration order: "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm",
  // "SimpleQuestionForm", "TestQuestionForm".
  return {
      &TArrangeQuestionForm::StaticClassInfo(),
      &TBindQuestionForm::StaticClassInfo(),
      &TSequenceQuestionForm::StaticClassInfo(),
      &TSimpleQuestionForm::StaticClassInfo(),
      &TTestQuestionForm::StaticClassInfo(),
  };
}

void RegisterProgramClasses() { RegisterCoreClasses(ViewerClassTable()); }

}  // namespace velk
