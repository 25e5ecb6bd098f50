// The script modifier: a short Pascal program runs when a question is planned, and the values of
// its global variables replace the "$(name)" placeholders in the question's texts. The
// replacements made are recorded as a variables alterant, so later copies show the same values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/Modifiers.h"
#include "script/ScriptEngine.h"

namespace velk {

// Any compiled program.
class TvkCompiledScript {
 public:
  virtual ~TvkCompiledScript() = default;
};

// A program compiled by our Pascal engine.
class TvkCompiledPascalScript : public TvkCompiledScript {
 public:
  explicit TvkCompiledPascalScript(std::unique_ptr<script::TScriptProgram> program)
      : Program(std::move(program)) {}
  std::unique_ptr<script::TScriptProgram> Program;
};

// The script machine: found in the class registry under "vkPascalScriptVM".
class TvkScriptVM : public TObject {
  VELK_CLASS(TvkScriptVM)
 public:
  virtual std::unique_ptr<TvkCompiledScript> Compile(const std::vector<std::string>& lines) const = 0;
  // Empties vars, runs the program and appends one variable per usable global.
  virtual void Run(const TvkCompiledScript& compiled, TvkVarList& vars) const = 0;
};

class TvkPascalScriptVM : public TvkScriptVM {
  VELK_CLASS(TvkPascalScriptVM)
 public:
  std::unique_ptr<TvkCompiledScript> Compile(const std::vector<std::string>& lines) const override;
  void Run(const TvkCompiledScript& compiled, TvkVarList& vars) const override;

  // Limits of every compile and run (the production values; tests and fuzzing may lower them).
  static script::TScriptLimits& Limits();
};

class TvkmodScript : public TvkModifier {
  VELK_CLASS(TvkmodScript)
 public:
  TvkmodScript();
  ~TvkmodScript() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) override;

  const std::vector<std::string>& Script() const { return Script_; }
  void SetScript(const std::vector<std::string>& lines);

 private:
  std::vector<std::string> Script_;
  std::unique_ptr<TvkCompiledScript> Compiled_;  // a cache, dropped when the script changes
};

}  // namespace velk
