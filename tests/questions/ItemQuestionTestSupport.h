// Shared helpers of the ordering, matching and classification question tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"
#include "model/RecordBytes.h"
#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/SecureRandom.h"
#include "tech/Text.h"

namespace velk::testing {

// An item whose content is one plain text.
inline std::unique_ptr<TContentItem> Item(const std::string& text) {
  auto item = std::make_unique<TContentItem>();
  item->Content().SetPlainText(text);
  return item;
}

inline void Fill(TContentPackage& package, const std::vector<std::string>& texts) {
  for (const auto& t : texts) package.Add(Item(t));
}

inline std::vector<std::string> Texts(const TContentPackage& package) {
  std::vector<std::string> out;
  for (int i = 0; i < package.Count(); ++i) out.push_back(package.GetItem(i).Content().GetPlainText());
  return out;
}

// The message of the EVelkError that f throws, as UTF-8 (empty when nothing is thrown).
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return std::string();
}

inline std::string Assertion(const std::string& path, int line) {
  return "Assertion failure (" + path + ", line " + std::to_string(line) + ")";
}

// An assertion raised by a check that names its own source file (below src/).
inline bool IsAssertionIn(const std::string& message, const std::string& sourceFile) {
  return message.rfind("Assertion failure (" + sourceFile + ", line ", 0) == 0;
}

// A deterministic generator for the test's duration, back to the unseeded state afterwards.
class SeededTest : public ::testing::Test {
 protected:
  static void Seed(const std::string& bytes) { SeedRandomDeterministic(bytes); }

 private:
  TDeterministicRandom Seeded_{"seeded test"};
};

// Gives the question the strict or the lax model.
template <class Q>
void UseModel(Q& q, bool lax) {
  if (lax)
    q.SetEvaluationModel(std::make_unique<TevmLax>());
  else
    q.SetEvaluationModel(std::make_unique<TevmDichotomic>());
}

// The record of a paper holding one plain text (written by the paper's own writer).
inline std::string PaperRecord(const std::string& text) {
  TPaper paper;
  paper.SetPlainText(text);
  return SaveObjectToBytes(paper);
}

// A content package record written by hand around paper records.
inline TRecordBytes PackageRecord(const std::vector<std::string>& texts) {
  TRecordBytes r("ContentPackage");
  r.Fmt(1).Int(int32_t(texts.size()));
  for (const auto& t : texts) r.Obj(TRecordBytes("ContentItem").Fmt(1).Raw(PaperRecord(t)));
  return r;
}

// The common part of a question record, written by hand: weight 3, the given state record, no
// modifiers, the strict model, tag 77, enabled, label "L1", the question text. The caller appends
// the values of the question type.
inline TRecordBytes QuestionRecord(const std::string& className, const TRecordBytes& state,
                                   const std::string& text) {
  TRecordBytes r(className);
  r.Fmt(7).Int(3).Obj(state).Obj(TRecordBytes("vkModifierList").Fmt(1).Int(0));
  r.Bln(true).Obj(TRecordBytes("evmDichotomic").Fmt(1).Fmt(1));
  r.I64(77).Bln(false).Sts({"L1"});
  r.Fmt(1).Raw(PaperRecord(text));
  return r;
}

// An answer-state record of the three item question types: both format words, then the array.
inline TRecordBytes StateRecord(const std::string& className, const std::vector<int32_t>& answer,
                                uint16_t format = 1) {
  TRecordBytes r(className);
  r.Fmt(1).Fmt(format).Int(int32_t(answer.size()));
  for (int32_t a : answer) r.Int(a);
  return r;
}

inline constexpr const char* kUnknownFormat =
    "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.";

}  // namespace velk::testing
