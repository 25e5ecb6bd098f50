// The program's own number and date formats: fixed at start-up whatever the user's regional
// settings or the process locale say.
#pragma once

#include <array>
#include <string>

namespace velk {

struct TFormatSettings {
  // Windows-1251 texts, January first.
  std::array<std::string, 12> ShortMonthNames;
  char ThousandSeparator = ' ';
  char DecimalSeparator = '.';
};

// The settings in force; until SetFormatSettings is called, the program's (short month names from
// the string table, a blank between thousands, "." before decimals).
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
// The program's settings, as start-up fixes them.
TFormatSettings ProgramFormatSettings();

// For the guard's lifetime: the given settings; afterwards the settings before (or none set, so
// that the program's are taken again).
class TFormatSettingsOverride {
 public:
  explicit TFormatSettingsOverride(const TFormatSettings& settings);
  ~TFormatSettingsOverride();
  TFormatSettingsOverride(const TFormatSettingsOverride&) = delete;
  TFormatSettingsOverride& operator=(const TFormatSettingsOverride&) = delete;

 private:
  bool WasSet_;
  TFormatSettings Previous_;
};

}  // namespace velk
