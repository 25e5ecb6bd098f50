// A bag record loaded into a paper (text runs, line feeds, pictures), then read the ways the
// viewers and the editor read it: texts, search, pictures and their sources.
#include <vector>

#include "RecordTarget.h"
#include "paper/Paper.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  LoadRecordInto<TPaper>(data, size);
  TPaper paper;
  Guarded([&] { LoadObjectFromBytes(AsText(data, size), paper); });
  VELK_FUZZ_CHECK(int64_t(paper.GetLinearText().size()) == paper.GetLength());
  paper.GetSummaryText();
  paper.GetPlainText();
  std::vector<int64_t> found;
  paper.FindText("a", found);
  for (int i = 0; i < paper.Count(); ++i) {
    if (auto* g = dynamic_cast<TGPO*>(paper.Object(i))) {
      Guarded([&] { g->GetPicture(); });
      Guarded([&] { g->GetSource(); });
    }
  }
  return 0;
}
