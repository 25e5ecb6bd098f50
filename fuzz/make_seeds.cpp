// Writes the generated part of the seed corpora: records that the fuzz targets' readers accept,
// built with the real writers so that they stay valid as the formats evolve.
//   velk_fuzz_seeds <corpus dir>      (writes <dir>/<target>/<name>)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "tech/Bag.h"
#include "tech/Stream.h"

namespace fs = std::filesystem;
using namespace velk;

namespace {

fs::path gRoot;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(gRoot / target);
  std::ofstream f(gRoot / target / name, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The probe's layout: a format word, then each value after a kind byte (see bag_record_fuzz.cpp).
void ProbeValues(TBagWriter& w, bool nested) {
  w.WriteFormat(3);
  w.WriteByte(0, "Kind"); w.WriteInteger(-5, "I");
  w.WriteByte(1, "Kind"); w.WriteCardinal(0xFFFFFFFFu, "C");
  w.WriteByte(2, "Kind"); w.WriteString("text", "S");
  w.WriteByte(3, "Kind"); w.WriteStrings({"a", "", "bc"}, "L");
  w.WriteByte(4, "Kind"); w.WriteByte(200, "B");
  w.WriteByte(5, "Kind"); w.WriteWord(65535, "W");
  w.WriteByte(6, "Kind"); w.WriteBoolean(true, "Z");
  w.WriteByte(7, "Kind"); w.WriteInt64(-1, "Q");
  w.WriteByte(8, "Kind"); w.WriteDouble(2.5, "D");
  w.WriteByte(9, "Kind"); w.WriteSingle(-0.5f, "F");
  TFastMemoryStream m;
  m.WriteBytes("blob");
  w.WriteByte(10, "Kind"); w.WriteBinary(m, "X");
  w.WriteByte(11, "Kind"); w.WriteBinaryBytes("bytes", "Y");
  w.WriteByte(12, "Kind"); w.WriteOID(42, "O");
  w.WriteByte(13, "Kind"); w.WriteSID(43, "P");
  w.WriteByte(14, "Kind"); w.WriteDateTime(45000.25, "T");
  w.WriteByte(15, "Kind"); w.WriteIntegerArray({1, 2, 3}, "A");
  w.WriteByte(16, "Kind"); w.WriteSIDs({7, 8}, "E");
  if (nested) {
    w.WriteByte(17, "Kind");
    auto child = w.BeginObject("FuzzProbe", "N");
    ProbeValues(*child, false);
    child->Commit();
    w.WriteByte(18, "Kind");
    auto skipped = w.BeginObject("Skipped", "K");
    skipped->WriteInteger(1, "Ignored");
    skipped->Commit();
  }
}

void BagSeeds() {
  {
    TFastMemoryStream m;
    TBagWriter w(m, "FuzzProbe");
    w.WriteFormat(0);
    w.Commit();
    Put("bag_record", "empty", m.ToString());
  }
  {
    TFastMemoryStream m;
    TBagWriter w(m, "FuzzProbe");
    ProbeValues(w, true);
    w.Commit();
    Put("bag_record", "every_kind", m.ToString());
  }
}

void ClassInfoSeeds() {
  Put("classinfo", "categories",
      "; comment\r\n[Question]\r\nName=Choice\r\nIcon=\r\n\r\n  [Editor] \nForm = Main\n"
      "[Empty]\n");
  Put("classinfo", "stray", "key=value\n[Broken\n=x\n[A]\n[A]\n");
}

void TextSeeds() {
  Put("text1251", "utf8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x84\x96 \xC2\xA7");
  Put("text1251", "cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9 \xA8\xB8 \x98");
  Put("text1251", "malformed", "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velk_fuzz_seeds <corpus dir>\n");
    return 2;
  }
  gRoot = argv[1];
  try {
    fuzz::StartCore();
    BagSeeds();
    ClassInfoSeeds();
    TextSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
