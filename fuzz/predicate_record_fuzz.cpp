// A bag record of a question predicate, of the class the record names, checked against a choice
// question: what loads must save and load to the same bytes, and checking it may only fail cleanly.
#include <memory>

#include "FuzzSupport.h"
#include "model/Predicates.h"
#include "questions/ChoiceQuestion.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Stream.h"

VELK_FUZZ_INIT

namespace {

std::unique_ptr<velk::TQuestionPredicate> Load(std::string_view bytes) {
  velk::TBytesStream s(bytes);
  velk::TBagReader r(s, int64_t(bytes.size()));
  auto p = velk::CreateRegistered<velk::TQuestionPredicate>(r.ClassName());
  velk::LoadStorable(*p, r);
  r.Commit();
  return p;
}

const velk::TTestQuestion& Question() {
  static velk::TTestQuestion* q = [] {
    auto* t = new velk::TTestQuestion();
    t->Question().SetPlainText("What is the colour of the sky?");
    t->AddAnswer().Paper().SetPlainText("blue sky");
    t->AddAnswer();
    t->RightAnswer().SelectAnswer(0);
    t->SetLabels({"EASY", "SKY"});
    return t;
  }();
  return *q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<velk::TQuestionPredicate> p;
  velk::fuzz::Guarded([&] { p = Load(velk::fuzz::AsText(data, size)); });
  if (!p) return 0;
  const std::string saved = velk::SaveObjectToBytes(*p);
  VELK_FUZZ_CHECK(velk::SaveObjectToBytes(*Load(saved)) == saved);
  velk::TQuestionMarkerList markers;
  velk::fuzz::Guarded([&] { velk::VerifyPredicate(*p, Question(), markers); });
  return 0;
}
