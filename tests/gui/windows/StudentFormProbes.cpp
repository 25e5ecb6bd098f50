/*
 * Holds the log that the probe viewers share and registers the probe classes; the info text ties
 * each question class to its viewer by name.
 */
#include "StudentFormProbes.h"

#include "tech/ClassReg.h"

namespace velk::testing {

TViewerLog gViewerLog;

VELK_IMPLEMENT_CLASS(TWindowProbeState, TQuestionState)
VELK_IMPLEMENT_CLASS(TWindowProbeQuestion, TQuestion)
VELK_IMPLEMENT_CLASS(TWindowOrphanQuestion, TWindowProbeQuestion)
VELK_IMPLEMENT_CLASS(TWindowProbeForm, TQuestionForm)

void RegisterProbeClasses() {
  // The fixture's SetUp calls this before each test, so only the first call may register.
  static bool done = false;
  if (done) return;
  done = true;
  const char* models = "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\nEvaluationModelClasses=evmDichotomic\r\n";
  ClassRegistry().RegisterClassWithInfo(TWindowProbeState::StaticClassInfo(), "");
  ClassRegistry().RegisterClassWithInfo(TWindowProbeQuestion::StaticClassInfo(),
                                        std::string(models) + "ViewerClass=WindowProbeForm\r\n");
  // No viewer is registered here under this name, so showing such a question brings up the
  // window's error label.
  ClassRegistry().RegisterClassWithInfo(TWindowOrphanQuestion::StaticClassInfo(),
                                        std::string(models) + "ViewerClass=NoSuchQuestionForm\r\n");
  ClassRegistry().RegisterClassWithInfo(TWindowProbeForm::StaticClassInfo(), "");
}

}  // namespace velk::testing
