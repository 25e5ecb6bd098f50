// The host's side of the script machine: the host services the engine offers by default, running
// a program and handing its globals back.
#include <algorithm>

#include "script/ScriptMachine.h"
#include "tech/MiscUtils.h"
#include "tech/SecureRandom.h"

namespace velk::script {

// --- host defaults -------------------------------------------------------------------------

std::string THostServices::FloatToString(long double value, int decimalDigits) {
  // The decimal separator is the one of the system's texts; it must be a single character.
  const std::string& sep = LoadResString(65295);
  VELK_ASSERT_AT(sep.size() == 1, "tech/MiscUtils", 4287);
  // Values above 19 become 20 and values below 1 become 0, so 25 asks for 20 digits and -3 for
  // none.
  int d = decimalDigits > 19 ? 20 : decimalDigits < 1 ? 0 : decimalDigits;
  std::string s = FormatDecimal(value, d, sep[0]);
  // With no fraction digits the text may end in a bare separator, which is dropped; a text with an
  // exponent stays as it is.
  if (s.find('E') == std::string::npos && !s.empty() && s.back() == sep[0]) s.pop_back();
  return s;
}

int64_t TSystemHost::RandomBelow(int64_t range) {
  // The range is capped before it is narrowed to 32 bits: 5000000000 draws below 2147483647
  // instead of wrapping.
  return range < 2 ? 0 : velk::RandomBelow(int32_t(std::min<int64_t>(range, INT32_MAX)));
}

double TSystemHost::RandomFraction() { return velk::RandomFraction(); }

int64_t TFixedSequenceHost::RandomBelow(int64_t range) {
  // Returns before the sequence advances, so such a call uses up no entry.
  if (range < 2) return 0;
  int64_t v = Integers_.empty() ? 0 : Integers_[NextInteger_++ % Integers_.size()];
  v %= range;
  // The remainder keeps the sign of the entry, so a negative one is shifted up: entry -1 with
  // range 5 gives 4.
  return v < 0 ? v + range : v;
}

double TFixedSequenceHost::RandomFraction() {
  return Fractions_.empty() ? 0.0 : Fractions_[NextFraction_++ % Fractions_.size()];
}

std::vector<TScriptGlobal> TMachine::Globals() const {
  std::vector<TScriptGlobal> out;
  for (size_t i = 0; i < Prog_.Globals.size(); ++i) {
    const TGlobalInfo& g = Prog_.Globals[i];
    // Global i lives in stack slot i, because Run starts the main block's frame at the bottom of
    // the stack.
    const TValue& v = Stack_[i];
    TScriptGlobal r;
    r.Name = g.Name;
    r.TypeName = g.TypeName;
    switch (g.Use) {
      // Continues the for loop, so the push_back below is passed over.
      case TGlobalUse::Skip: continue;
      case TGlobalUse::Integer:
        r.Kind = TScriptValueKind::Integer;
        r.IntValue = v.I;
        break;
      case TGlobalUse::Float:
        r.Kind = TScriptValueKind::Float;
        r.FloatValue = v.D;
        break;
      case TGlobalUse::Extended:
        r.Kind = TScriptValueKind::Float;
        r.FloatValue = NarrowX(v.X(), false);
        break;
      case TGlobalUse::String:
        r.Kind = TScriptValueKind::String;
        // A null object stands for the empty string, which StringValue already holds.
        if (v.O) r.StringValue = static_cast<TStrObj*>(v.O)->S;
        break;
      case TGlobalUse::Char:
        r.Kind = TScriptValueKind::String;
        r.StringValue = std::string(1, char(v.I));
        break;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TScriptGlobal> RunScript(const TScriptProgram& program, THostServices& host, const TScriptLimits& limits) {
  TMachine m(program, host, limits);
  m.Run();
  // The values are copied out here, before m and its stack are destroyed.
  return m.Globals();
}

std::vector<TScriptGlobal> RunScriptChecked(const TScriptProgram& program, THostServices& host,
                                            const TScriptLimits& limits) {
  try {
    return RunScript(program, host, limits);
  } catch (const EScriptRuntimeError& e) {
    // Only script runtime errors are turned into EVelkError; other exceptions pass through
    // unchanged.
    throw EVelkError(FormatRes(65099, e.Message()));
  }
}

}  // namespace velk::script
