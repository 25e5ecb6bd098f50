/*
 * Gathers pointers to the viewer forms' class descriptions in a fresh vector on each call and
 * hands it to RegisterCoreClasses; the vector owns nothing, and the sequence of its entries
 * matters, so a new form needs a deliberate place.
 */
#include "gui/ViewerClasses.h"

#include "gui/ArrangeQuestionForm.h"
#include "gui/BindQuestionForm.h"
#include "gui/SequenceQuestionForm.h"
#include "gui/SimpleQuestionForm.h"
#include "gui/TestQuestionForm.h"
#include "startup/ClassTable.h"

namespace velk {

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
