// Small helpers of the question-type tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Question.h"
#include "model/RecordBytes.h"
#include "paper/Paper.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk::qtest {

using velk::testing::TRecordBytes;

// Texts are written in UTF-8 in the tests and used in Windows-1251.
inline std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// The message (UTF-8) of the EVelkError that f throws; empty when nothing is thrown.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return std::string();
}

inline std::string Assertion(const char* unit, int line) {
  return std::string("Assertion failure (") + unit + ", line " + std::to_string(line) + ")";
}

inline const char* kUnknownFormat =
    "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.";

// Counts the notifications of the objects it listens to.
class TNotifyCounter : public IChangeListener {
 public:
  void ObjectChanged(TObject*) override { ++Count; }
  int Count = 0;
};

// Record parts written by the writer of classes that are not under test here.
inline std::string PaperRecord(std::string_view utf8Text) {
  TPaper p;
  p.SetPlainText(W(utf8Text));
  return SaveObjectToBytes(p);
}

// The elements of a question record before its own class's: the question base (format 7) with the
// given state record and a strict model, then the paper question level with its text.
inline TRecordBytes& QuestionBase(TRecordBytes& r, const TRecordBytes& state, bool withModel = true,
                                  const char* model = "evmDichotomic") {
  r.Fmt(7).Int(1).Obj(state).Obj(TRecordBytes("vkModifierList").Fmt(1).Int(0)).Bln(withModel);
  if (withModel) r.Obj(TRecordBytes(model).Fmt(1).Fmt(1));
  r.I64(0).Bln(false).Sts({});
  r.Fmt(1).Raw(PaperRecord("Вопрос"));
  return r;
}

template <class T>
std::unique_ptr<T> Reloaded(const T& object) {
  auto copy = std::make_unique<T>();
  LoadObjectFromBytes(SaveObjectToBytes(object), *copy);
  return copy;
}

}  // namespace velk::qtest
