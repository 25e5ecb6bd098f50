// Writes the generated part of the seed corpora: records that the fuzz targets' readers accept,
// built with the real writers so that they stay valid as the formats evolve.
//   velk_fuzz_seeds <corpus dir>      (writes <dir>/<target>/<name>)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "model/Modifiers.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "paper/Paper.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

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

std::string ProfileRecord() {
  TvkTestProfile p;
  p.Title = "Profile";
  p.Configuration().SetQuestionsPerSection(3);
  p.Configuration().SetTimeLimitMinutes(20);
  p.Configuration().ShuffleQuestions = true;
  p.Configuration().UseLabelExpression = true;
  p.Configuration().LabelExpression().SetText("easy -(hard | old*)");
  p.ResultPolicy().ResultsAvailable = true;
  p.ResultPolicy().TotalMarkAvailable = true;
  p.MarkScale().SetItems({{"2", 0.0f}, {"3", 0.5f}, {"4", 0.7f}, {"5", 0.9f}});
  return SaveObjectToBytes(p);
}

std::string TestRecord() {
  TvkTest t;
  t.Section().SetName("Root");
  auto a = std::make_unique<TvkSection>();
  a->SetName("First");
  auto w = std::make_unique<TvkmodSetWeight>();
  w->SetNewWeight(3);
  a->Modifiers().Add(std::move(w));
  auto b = std::make_unique<TvkSection>();
  b->SetName("Inner");
  a->AddSection(std::move(b));
  t.Section().AddSection(std::move(a));
  t.Section().AddSection(std::make_unique<TvkSection>());
  return SaveObjectToBytes(t);
}

std::string PaperRecord(bool picture) {
  TPaper p;
  p.SetPlainText("First line\rSecond line\r\rThird");
  if (picture) {
    auto g = std::make_unique<TGPO>();
    g->SetPicture("PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    g->SetSourceFormat("SVG");
    g->SetSource("<svg/>");
    p.Add(std::move(g));
    p.AppendText("after");
  }
  return SaveObjectToBytes(p);
}

void ModelSeeds() {
  Put("profile_record", "profile", ProfileRecord());
  Put("profile_record", "default", SaveObjectToBytes(TvkTestProfile()));
  Put("test_record", "sections", TestRecord());
  Put("test_record", "empty", SaveObjectToBytes(TvkTest()));
  Put("paper_record", "text", PaperRecord(false));
  Put("paper_record", "picture", PaperRecord(true));
  Put("label", "expressions", "a (b | -c*) ?d\nA\nbx\ndd");
  Put("label", "nested", "((x|y) -(z))|(-w)\nz\nw");
  Put("label", "broken", "(a | ) -\nq");
  Put("regexp", "cyrillic", std::string("\0\x0D^[\xE0-\xFF]+\\b\\w*$\xCF\xF0\xE8\xE2\xE5\xF2", 21));
  Put("regexp", "nested", std::string("\x01\x09(a+)+b{2}aaaaaaaaaaaaaaaaaaaaaaaaaaaa", 39));
  Put("regexp", "classes", std::string("\x00\x14(?i)\\d{2,}[[:alpha:]]\\sA12 b", 29));
}

void ContainerSeeds() {
  std::string test = TestRecord(), profile = ProfileRecord();
  std::string file = BuildContainer("PLAYER", "Title", test, profile);
  Put("container_raw", "small", file);
  Put("container_raw", "empty_title", BuildContainer("", "", SaveObjectToBytes(TvkTest()),
                                                     SaveObjectToBytes(TvkTestProfile())));
  // The zlib stream between the magic and the length word.
  Put("container_wrapped", "small", file.substr(6 + 16, file.size() - 6 - 16 - 24));
  std::string payload;
  auto put32 = [&](int32_t v) { payload.append(reinterpret_cast<const char*>(&v), 4); };
  put32(5);
  payload += "Title";
  put32(int32_t(test.size()));
  payload += test;
  put32(int32_t(profile.size()) + 100);  // a budget larger than the record is fine
  payload += profile;
  Put("container_payload", "small", payload);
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
    ModelSeeds();
    ContainerSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
