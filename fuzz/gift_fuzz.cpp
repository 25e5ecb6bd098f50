// GIFT text read by velk import into a test. A readable error of the tool is the expected answer to
// a broken file; what is read must save, and its source form must read back to the same records.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/Cli.h"
#include "cli/Import.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(velk::fuzz::AsText(data, size));
  try {
    velk::cli::TImportResult r = velk::cli::ImportGift(text, "fuzz.gift", "fuzz");
    VELK_FUZZ_CHECK(r.Taken == r.Doc.Test->Section().FlatQuestionCount());
    const std::string test = velk::cli::TestRecord(r.Doc);
    std::vector<velk::cli::TOutputFile> files;
    const std::string source = velk::cli::WriteSource(r.Doc, "pictures", files);
    if (files.empty()) {
      velk::cli::TDocument back = velk::cli::ReadSourceText(source, "fuzz.yaml", ".");
      VELK_FUZZ_CHECK(velk::cli::TestRecord(back) == test);
    }
  } catch (const velk::cli::ECliError&) {
  } catch (const velk::EVelkError& e) {
    velk::fuzz::ReportRejected(e);
  }
  return 0;
}
