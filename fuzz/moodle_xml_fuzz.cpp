// Moodle XML read by velk import into a test (expat, then the mapping), and the test written back
// as Moodle XML and read again. A readable error of the tool is the expected answer to a broken
// file; what is read must save, read back from its source form, and export.
#include <exception>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/Cli.h"
#include "cli/Import.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string text(velk::fuzz::AsText(data, size));
  try {
    velk::cli::TImportResult r = velk::cli::ImportMoodleXml(text, "fuzz.xml", "fuzz");
    const std::string test = velk::cli::TestRecord(r.Doc);
    std::vector<velk::cli::TOutputFile> files;
    const std::string source = velk::cli::WriteSource(r.Doc, "pictures", files);
    if (files.empty()) {
      velk::cli::TDocument back = velk::cli::ReadSourceText(source, "fuzz.yaml", ".");
      VELK_FUZZ_CHECK(velk::cli::TestRecord(back) == test);
    }
    // What the writer makes, the reader reads: any error there is a finding.
    const velk::cli::TExportResult x = velk::cli::ExportMoodleXml(r.Doc);
    bool read = false;
    try {
      velk::cli::TImportResult again = velk::cli::ImportMoodleXml(x.Xml, "fuzz-again.xml", "fuzz");
      read = again.Taken <= x.Exported;
    } catch (const std::exception&) {
    }
    VELK_FUZZ_CHECK(read);
  } catch (const velk::cli::ECliError&) {
  } catch (const velk::EVelkError& e) {
    velk::fuzz::ReportRejected(e);
  }
  return 0;
}
