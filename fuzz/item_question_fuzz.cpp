// A question record of any registered question type (named by the record's class), then a list of
// alterants replayed on it: what loads must plan, replay and score, or fail with the system's own
// error. Input: INT length of the question record, the question record, then the alterant-list
// record.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "model/Question.h"
#include "tech/Bag.h"
#include "tech/Stream.h"

VELK_FUZZ_INIT

namespace {

std::unique_ptr<velk::TQuestion> LoadQuestion(std::string_view bytes) {
  velk::TBytesStream stream(bytes);
  velk::TBagReader reader(stream, int64_t(bytes.size()));
  std::unique_ptr<velk::TQuestion> q = velk::TQuestion::CreateQuestion(reader.ClassName());
  velk::LoadStorable(*q, reader);
  reader.Commit();
  return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = velk::fuzz::AsText(data, size);
  if (input.size() < 4) return 0;
  int32_t n = 0;
  std::memcpy(&n, input.data(), 4);
  if (n < 0 || size_t(n) > input.size() - 4) return 0;
  const std::string_view questionBytes = input.substr(4, size_t(n)), alterantBytes = input.substr(4 + size_t(n));
  velk::fuzz::Guarded([&] {
    std::unique_ptr<velk::TQuestion> q = LoadQuestion(questionBytes);
    {
      // Planning with the implicit alterants and the question's own modifiers.
      velk::TvkAlterantList alterants;
      std::unique_ptr<velk::TQuestion> copy = q->PrepareInstance(alterants);
      std::unique_ptr<velk::TQuestion> replay = q->Clone();
      alterants.ReplayAll(replay);
      VELK_FUZZ_CHECK(velk::SaveObjectToBytes(*replay) == velk::SaveObjectToBytes(*copy));
      std::unique_ptr<velk::TQuestion> shown = copy->Clone();
      shown->Clear();
      const float score = copy->Evaluate(shown->State());
      VELK_FUZZ_CHECK(score >= 0.0f && score <= 1.0f);
    }
    // Alterants from a file replayed on a fresh clone.
    velk::TvkAlterantList stored;
    velk::LoadObjectFromBytes(alterantBytes, stored);
    std::unique_ptr<velk::TQuestion> copy = q->Clone();
    stored.ReplayAll(copy);
    const float score = copy->Evaluate(*copy->State().Clone());
    VELK_FUZZ_CHECK(score >= 0.0f && score <= 1.0f);
  });
  return 0;
}
