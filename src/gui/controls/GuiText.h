// Texts at the edge between the core (Windows-1251 bytes) and the widgets (QString).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace velk {

QString FromCp1251(std::string_view text);
// Characters that Windows-1251 cannot hold become "?".
std::string ToCp1251(const QString& text);
// The string-table text of a resource number as a QString.
QString ResText(int id);

}  // namespace velk
