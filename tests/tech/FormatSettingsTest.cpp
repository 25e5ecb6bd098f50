#include <gtest/gtest.h>

#include "tech/FormatSettings.h"
#include "tech/Text.h"

namespace velk {
namespace {

// The guard puts back what was there before, down to "nothing set yet" (the program's formats).
TEST(FormatSettings, TheGuardPutsBackThePreviousSettings) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  {
    TFormatSettingsOverride outer(comma);
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    {
      TFormatSettings other = comma;
      other.DecimalSeparator = '_';
      TFormatSettingsOverride inner(other);
      EXPECT_EQ(FormatSettings().DecimalSeparator, '_');
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings().ThousandSeparator, '.');
  }
  const TFormatSettings& program = FormatSettings();
  EXPECT_EQ(program.DecimalSeparator, '.');
  EXPECT_EQ(program.ThousandSeparator, ' ');
  EXPECT_EQ(Cp1251ToUtf8(program.ShortMonthNames[0]), "янв");
}

}  // namespace
}  // namespace velk
