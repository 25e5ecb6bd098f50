/*
 * Keeps one process-wide set of number and date formats, built from the string table on the first
 * read unless one was set before. One mutex covers each change to the settings and to the flag
 * saying they are set. An override saves both and puts both back, so nested overrides must end in
 * reverse order.
 */
#include "tech/FormatSettings.h"

#include <mutex>

#include "tech/Resources.h"

namespace velk {

namespace {

constexpr int kFirstShortMonthName = 4410;

std::mutex gMutex;
bool gSet = false;
TFormatSettings gSettings;

}  // namespace

TFormatSettings ProgramFormatSettings() {
  TFormatSettings settings;
  // The names have consecutive numbers, January 4410 to December 4421.
  for (int i = 0; i < 12; ++i) settings.ShortMonthNames[size_t(i)] = LoadResString(kFirstShortMonthName + i);
  settings.ThousandSeparator = ' ';
  settings.DecimalSeparator = '.';
  return settings;
}

const TFormatSettings& FormatSettings() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gSet) {
    gSettings = ProgramFormatSettings();
    gSet = true;
  }
  return gSettings;
}

void SetFormatSettings(const TFormatSettings& settings) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSettings = settings;
  gSet = true;
}

TFormatSettingsOverride::TFormatSettingsOverride(const TFormatSettings& settings) {
  std::lock_guard<std::mutex> lock(gMutex);
  WasSet_ = gSet;
  Previous_ = gSettings;
  gSettings = settings;
  gSet = true;
}

TFormatSettingsOverride::~TFormatSettingsOverride() {
  std::lock_guard<std::mutex> lock(gMutex);
  gSettings = Previous_;
  gSet = WasSet_;
}

}  // namespace velk
