/*
 * Runs a Pascal program and puts the values of its globals into a question's copy. Apply gets a
 * machine from the class registry, compiles the text if Compiled_ is empty, runs it into a
 * variable list and substitutes the variables one by one. SetScript with new text and Load both
 * drop Compiled_, so the next Apply compiles again.
 */
#include "script/ScriptModifier.h"

#include <cmath>

#include "model/Question.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"

namespace velk {

// ---- the machines ----

VELK_IMPLEMENT_ABSTRACT_CLASS(TvkScriptVM, TObject)
VELK_IMPLEMENT_CLASS(TvkPascalScriptVM, TvkScriptVM)

script::TScriptLimits& TvkPascalScriptVM::Limits() {
  static script::TScriptLimits limits;
  return limits;
}

std::unique_ptr<TvkCompiledScript> TvkPascalScriptVM::Compile(const std::vector<std::string>& lines) const {
  return std::make_unique<TvkCompiledPascalScript>(script::CompileScriptLines(lines, Limits()));
}

void TvkPascalScriptVM::Run(const TvkCompiledScript& compiled, TvkVarList& vars) const {
  // A program compiled by another kind of machine gives null here and trips the assertion.
  const auto* pascal = dynamic_cast<const TvkCompiledPascalScript*>(&compiled);
  VELK_ASSERT_AT(pascal != nullptr && pascal->Program != nullptr, "mod/velkScript/velkScript_Main", 158);
  // Cleared before the run, so a run that fails leaves the list empty.
  vars.Clear();
  script::TSystemHost host;  // the process-wide generator
  std::vector<script::TScriptGlobal> globals = script::RunScriptChecked(*pascal->Program, host, Limits());
  for (const script::TScriptGlobal& g : globals) {
    auto var = std::make_unique<TvkVar>();
    var->SetName(g.Name);
    switch (g.Kind) {
      case script::TScriptValueKind::Integer: var->SetInt64(g.IntValue); break;
      case script::TScriptValueKind::Float:
        // The engine reports real-number faults as run-time errors; nothing infinite gets here.
        VELK_ASSERT(std::isfinite(g.FloatValue));
        var->SetDouble(g.FloatValue);
        break;
      case script::TScriptValueKind::String: var->SetString(g.StringValue); break;
    }
    vars.Add(std::move(var));
  }
}

// ---- TvkmodScript ----

VELK_IMPLEMENT_CLASS(TvkmodScript, TvkModifier)

TvkmodScript::TvkmodScript() : Script_{"begin", "", "end."} {}
TvkmodScript::~TvkmodScript() = default;

void TvkmodScript::SetScript(const std::vector<std::string>& lines) {
  // Equal text keeps the compiled program and reports no change.
  if (lines == Script_) return;
  Script_ = lines;
  Compiled_.reset();
  Changed();
}

void TvkmodScript::Save(TBagWriter& w) const {
  TvkModifier::Save(w);
  w.WriteFormat(2);
  w.WriteStrings(Script_, "Script");
}

void TvkmodScript::Load(TBagReader& r) {
  TvkModifier::Load(r);
  uint16_t version = r.ReadFormat();
  CheckDataFormat(version <= 2);
  Compiled_.reset();
  r.ReadStrings(Script_);
  // The value is discarded, but it has to be read to move the reader past it.
  if (version == 1) r.ReadBoolean();  // a switch of that format, no longer used
}

void TvkmodScript::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto vm = CreateRegistered<TvkScriptVM>("vkPascalScriptVM");
  auto vars = std::make_unique<TvkVarList>();
  // Compiling and running come before the copy is touched, so a failing script leaves the
  // question's texts as they were.
  if (!Compiled_) Compiled_ = vm->Compile(Script_);
  vm->Run(*Compiled_, *vars);
  auto alterant = std::make_unique<TvkaltVars>();
  {
    TModifyBracket bracket(*copy);
    int64_t growth = 0;
    for (int i = 0; i < vars->VarCount(); ++i) {
      const TvkVar& var = vars->GetVar(i);
      if (SubstituteVariable(*copy, var, growth) > 0) {
        // The alterant needs its own copy, because vars is freed when Apply returns.
        auto clone = std::make_unique<TvkVar>();
        CopyStoredObject(var, *clone);
        alterant->VarList().Add(std::move(clone));
      }
    }
  }
  // A script whose variables replaced nothing leaves no alterant.
  if (alterant->VarList().VarCount() > 0) alterants.Add(std::move(alterant));
}

}  // namespace velk
