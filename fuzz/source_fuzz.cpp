// Source text of the velk tool (YAML) read into a test and a profile. A readable error (the tool's
// own or the system's) is the expected answer to a broken source; what is read must save, and its
// source form (when it names no picture files) must read back to the same records.
// Picture paths resolve against an empty directory, so that inputs cannot reach real files by
// relative names.
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/Cli.h"
#include "tech/Bag.h"

VELK_FUZZ_INIT

namespace {

const std::string& EmptyDir() {
  static const std::string dir = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "velk-fuzz-source-empty";
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string text(velk::fuzz::AsText(data, size));
  try {
    velk::cli::TDocument doc = velk::cli::ReadSourceText(text, "fuzz.yaml", EmptyDir());
    VELK_FUZZ_CHECK(doc.Test != nullptr && doc.Profile != nullptr);
    const std::string test = velk::cli::TestRecord(doc), profile = velk::cli::ProfileRecord(doc);
    std::vector<velk::cli::TOutputFile> files;
    const std::string again = velk::cli::WriteSource(doc, EmptyDir(), files);
    if (files.empty()) {
      velk::cli::TDocument back = velk::cli::ReadSourceText(again, "fuzz-again.yaml", EmptyDir());
      VELK_FUZZ_CHECK(velk::cli::TestRecord(back) == test);
      VELK_FUZZ_CHECK(velk::cli::ProfileRecord(back) == profile);
    }
  } catch (const velk::cli::ECliError&) {
  } catch (const velk::EVelkError& e) {
    velk::fuzz::ReportRejected(e);
  }
  return 0;
}
