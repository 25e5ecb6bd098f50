/*
 * Converts in both directions by way of UTF-8: the core's converters handle the Windows-1251 side,
 * QString the other, and string resources take the same path.
 */
#include "gui/controls/GuiText.h"

#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

QString FromCp1251(std::string_view text) {
  const std::string utf8 = Cp1251ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1251(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString ResText(int id) { return FromCp1251(LoadResString(id)); }

}  // namespace velk
