/*
 * Turns questions, their states and the alterants of a plan into JSON, and a JSON answer back into
 * a state. The fields are chosen by the actual class, found with dynamic_cast. QuestionJson embeds
 * the state through StateJson, in the form that StateFromJson reads, so a client can send back
 * what it was given with changed values. Texts go out as UTF-8, and a typed answer is converted to
 * Windows-1251 on its way in. Input of the wrong form gives a null state and a message for the
 * caller to pass on.
 */
#include "cli/SessionJson.h"

#include <algorithm>
#include <cmath>

#include "cli/Cli.h"
#include "model/Content.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "questions/Sequence.h"
#include "tech/Text.h"

namespace velk::cli {

using nlohmann::json;

// Whole values are written as integers: 1.0 becomes 1, while 0.5 stays 0.5. The bound is 2 to the
// power 53, below which a double holds every integer exactly, and it also keeps the cast to
// int64_t in range.
json JsonNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
    return json(int64_t(value));
  // Infinity and NaN end up here too; the JSON library writes them as null.
  return json(value);
}

// Makes each \r\n a single \n and keeps a \r that stands alone: "a\r\nb\rc" becomes "a\nb\rc".
std::string PaperText(const TPaper& paper) {
  std::string plain = paper.GetPlainText();
  std::string out;
  out.reserve(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // The length is tested before the next character is read, so a \r at the very end is kept.
    if (plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') continue;
    out.push_back(plain[i]);
  }
  return U8(out);
}

namespace {

// Keeps the order of the package, so that a position in the list is the item's index there.
json PackageTexts(const TContentPackage& p) {
  json list = json::array();
  for (int i = 0; i < p.Count(); ++i) list.push_back(PaperText(p.GetItem(i).Content()));
  return list;
}

json IntArray(const std::vector<int32_t>& v) {
  json a = json::array();
  for (int32_t x : v) a.push_back(x);
  return a;
}

// Appends to out without clearing it, so callers pass an empty vector. After a failure it may hold
// the integers read before the bad one and must not be used.
bool ReadIntArray(const json& j, const char* key, std::vector<int32_t>& out, std::string& problem) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_array()) {
    problem = std::string("the state must be {\"") + key + "\":[integers]}";
    return false;
  }
  // A further key is refused and not ignored: {"answer":[1],"x":2} fails although its array is
  // good.
  if (j.size() != 1) {
    problem = std::string("the state holds only \"") + key + "\"";
    return false;
  }
  for (const auto& x : j[key]) {
    // A number written with a fraction is refused even if it is whole: 1 passes, 1.0 does not.
    if (!x.is_number_integer()) {
      problem = std::string("\"") + key + "\" holds integers only";
      return false;
    }
    const int64_t v = x.get<int64_t>();
    // Tested before the cast, which would turn 3000000000 into -1294967296.
    if (v < INT32_MIN || v > INT32_MAX) {
      problem = "the integer " + std::to_string(v) + " is out of range";
      return false;
    }
    out.push_back(int32_t(v));
  }
  return true;
}

}  // namespace

// The key is "selected" for a test question and "answer" for the rest, as StateFromJson expects. A
// state of any other class gives null.
json StateJson(const TQuestionState& state) {
  if (auto* t = dynamic_cast<const TTestQuestionState*>(&state)) return {{"selected", IntArray(t->AnswerList())}};
  if (auto* x = dynamic_cast<const TSimpleQuestionState*>(&state)) return {{"answer", U8(x->Answer())}};
  if (auto* s = dynamic_cast<const TSequenceQuestionState*>(&state)) return {{"answer", IntArray(s->Answer())}};
  if (auto* b = dynamic_cast<const TBindQuestionState*>(&state)) return {{"answer", IntArray(b->Answer())}};
  if (auto* a = dynamic_cast<const TArrangeQuestionState*>(&state)) return {{"answer", IntArray(a->Answer())}};
  return nullptr;
}

// The question decides the class of the state, and the JSON has to fit it. On failure the new
// state is freed, null is returned and problem says why.
std::unique_ptr<TQuestionState> StateFromJson(const TQuestion& question, const json& j, std::string& problem) {
  std::unique_ptr<TObject> o = question.GetStateClass().Create();
  // Create returns the base type, so ownership is released and taken over again in one statement.
  // The static_cast relies on GetStateClass naming a class derived from TQuestionState.
  std::unique_ptr<TQuestionState> state(static_cast<TQuestionState*>(o.release()));
  std::vector<int32_t> answer;
  if (auto* t = dynamic_cast<TTestQuestionState*>(state.get())) {
    if (!ReadIntArray(j, "selected", answer, problem)) return nullptr;
    // Sorting a copy brings equal indexes together and leaves the sent order alone. [2,0,2]
    // becomes 0,2,2 and is refused; [2,0] passes and is selected in that order.
    std::vector<int32_t> sorted = answer;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      problem = "the selected indexes must be distinct";
      return nullptr;
    }
    t->SelectAnswers(answer);
  } else if (auto* x = dynamic_cast<TSimpleQuestionState*>(state.get())) {
    if (!j.is_object() || j.size() != 1 || !j.contains("answer") || !j["answer"].is_string()) {
      problem = "the state must be {\"answer\":\"text\"}";
      return nullptr;
    }
    std::string text;
    // A character without a place in Windows-1251, such as an arrow, is refused; replacing it
    // would mark the student on a text that was not typed.
    if (!TryUtf8ToCp1251(j["answer"].get<std::string>(), text)) {
      problem = "the answer holds a character that Windows-1251 cannot hold";
      return nullptr;
    }
    x->SetAnswer(text);
  } else if (auto* s = dynamic_cast<TSequenceQuestionState*>(state.get())) {
    if (!ReadIntArray(j, "answer", answer, problem)) return nullptr;
    s->SetAnswer(answer);
  } else if (auto* b = dynamic_cast<TBindQuestionState*>(state.get())) {
    if (!ReadIntArray(j, "answer", answer, problem)) return nullptr;
    b->SetAnswer(answer);
  } else if (auto* a = dynamic_cast<TArrangeQuestionState*>(state.get())) {
    if (!ReadIntArray(j, "answer", answer, problem)) return nullptr;
    a->SetAnswer(answer);
  } else {
    // Reached when the question's state belongs to none of the classes above.
    problem = "answers of the class " + question.StorableName() + " are not supported";
    return nullptr;
  }
  return state;
}

json QuestionJson(const TQuestion& q) {
  json o;
  o["class"] = q.StorableName();
  o["weight"] = q.Points();
  // A question with a paper gives its text through PaperText, which also evens out the line
  // breaks; the others have just GetText.
  if (auto* pq = dynamic_cast<const TPaperQuestion*>(&q)) o["text"] = PaperText(pq->Question());
  else o["text"] = U8(q.GetText());
  // Adds what a client needs to show the choices. A typed question matches none of these branches
  // and gets the common fields alone.
  if (auto* t = dynamic_cast<const TTestQuestion*>(&q)) {
    o["single_choice"] = t->SingleChoice();
    json options = json::array();
    for (int i = 0; i < t->AnswerCount(); ++i) options.push_back(PaperText(t->Answers(i).Paper()));
    o["options"] = options;
  } else if (auto* s = dynamic_cast<const TSequenceQuestion*>(&q)) {
    o["items"] = PackageTexts(s->Sequence());
  } else if (auto* b = dynamic_cast<const TBindQuestion*>(&q)) {
    o["left"] = PackageTexts(b->Left());
    o["right"] = PackageTexts(b->Right());
  } else if (auto* a = dynamic_cast<const TArrangeQuestion*>(&q)) {
    json titles = json::array();
    for (int i = 0; i < a->CategoryCount(); ++i) titles.push_back(PaperText(a->GetCategory(i).Title().Content()));
    o["categories"] = titles;
    o["items"] = PackageTexts(a->Right());
  }
  o["state"] = StateJson(q.State());
  return o;
}

// The class name is written first for every alterant, so that a kind without a branch below still
// appears in the plan, with "class" as its one field.
json AlterantJson(const TvkAlterant& alt) {
  json o;
  o["class"] = alt.StorableName();
  if (auto* sh = dynamic_cast<const TvkaltShuffle*>(&alt)) {
    o["p"] = IntArray(sh->Permutation());
  } else if (auto* sc = dynamic_cast<const TvkaltSingleChoice*>(&alt)) {
    o["singlechoice"] = sc->SingleChoice();
  } else if (auto* ac = dynamic_cast<const TvkaltSetTestAnswerContent*>(&alt)) {
    o["answerindex"] = ac->AnswerIndex();
    o["content"] = PaperText(ac->Content());
  } else if (auto* w = dynamic_cast<const TvkaltSetWeight*>(&alt)) {
    o["newweight"] = w->NewWeight();
  } else if (auto* m = dynamic_cast<const TvkaltSetEvaluationModel*>(&alt)) {
    // An alterant may carry no model, which is written as null.
    o["model"] = m->Model() ? json(m->Model()->StorableName()) : json(nullptr);
  } else if (auto* v = dynamic_cast<const TvkaltVars*>(&alt)) {
    json vars = json::array();
    for (int i = 0; i < v->VarList().VarCount(); ++i) {
      const TvkVar& var = v->VarList().GetVar(i);
      json value;
      // The JSON type follows the type of the variable. A double of 2.0 is sent as 2, just like an
      // integer, so "type" goes along to tell them apart.
      if (var.VarType() == TvkVar::kInt64) value = var.Int64Value();
      else if (var.VarType() == TvkVar::kDouble) value = JsonNumber(var.DoubleValue());
      else value = U8(var.StringValue());
      vars.push_back({{"name", U8(var.Name())}, {"type", int(var.VarType())}, {"value", value}});
    }
    o["vars"] = vars;
  } else if (auto* s = dynamic_cast<const TvkaltSpawnSequenceQuestion*>(&alt)) {
    o["placement"] = IntArray(s->Placement());
  } else if (auto* b = dynamic_cast<const TvkaltSpawnBindQuestion*>(&alt)) {
    o["leftplacement"] = IntArray(b->LeftPlacement());
    o["rightplacement"] = IntArray(b->RightPlacement());
  } else if (auto* a = dynamic_cast<const TvkaltSpawnArrangeQuestion*>(&alt)) {
    json p = json::array();
    // Each pair is the category and then the item: category 1 with item 0 is written [1,0].
    for (const auto& item : a->Placement()) p.push_back(json::array({item.CategoryIndex, item.ItemIndex}));
    o["placement"] = p;
  }
  return o;
}

}  // namespace velk::cli
