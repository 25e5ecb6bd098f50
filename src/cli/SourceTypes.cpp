// The question types and modifier kinds of the source format: one read/write pair each.
#include <limits>

#include "cli/Cli.h"
#include "cli/SourceFormat.h"

namespace velk::cli {

namespace {

using YAML::Node;

// ---- modifiers ----

void ReadSetWeight(const TSourceReader& r, const Node& n, TvkModifier& m) {
  auto& mod = static_cast<TvkmodSetWeight&>(m);
  if (!n["weight"]) r.Fail(n, "a set_weight modifier needs \"weight\"");
  const auto w = int32_t(r.Int(n["weight"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  r.Check(n["weight"], [&] { mod.SetNewWeight(w); });
}
void WriteSetWeight(TSourceWriter&, Node& n, const TvkModifier& m) {
  n["weight"] = static_cast<const TvkmodSetWeight&>(m).NewWeight();
}

void ReadSetModel(const TSourceReader& r, const Node& n, TvkModifier& m) {
  auto& mod = static_cast<TvkmodSetEvaluationModel&>(m);
  if (!n["model"]) r.Fail(n, "a set_model modifier needs \"model\"");
  auto model = r.Model(n["model"]);
  if (!model) r.Fail(n["model"], "a set_model modifier needs a model");
  r.Check(n["model"], [&] { mod.SetModel(std::move(model)); });
  if (n["classes"]) {
    auto names = r.TextList(n["classes"]);
    r.Check(n["classes"], [&] { mod.SetQuestionClassNames(names); });
  }
}
void WriteSetModel(TSourceWriter&, Node& n, const TvkModifier& m) {
  const auto& mod = static_cast<const TvkmodSetEvaluationModel&>(m);
  n["model"] = TSourceWriter::Model(&mod.Model());
  if (!mod.QuestionClassNames().empty()) n["classes"] = TSourceWriter::TextList(mod.QuestionClassNames());
}

}  // namespace

const std::vector<TQuestionType>& QuestionTypes() {
  static const std::vector<TQuestionType> types = {};
  return types;
}

const std::vector<TModifierKind>& ModifierKinds() {
  static const std::vector<TModifierKind> kinds = {
      {"set_weight", &TvkmodSetWeight::StaticClassInfo, {"weight"}, ReadSetWeight, WriteSetWeight},
      {"set_model", &TvkmodSetEvaluationModel::StaticClassInfo, {"model", "classes"}, ReadSetModel, WriteSetModel},
  };
  return kinds;
}

bool StateToYaml(const TQuestionState&, YAML::Node&) { return false; }

void StateFromYaml(const TSourceReader& r, const YAML::Node& node, TQuestionState&) {
  r.Fail(node, "this question's state is given as \"record\"");
}

}  // namespace velk::cli
