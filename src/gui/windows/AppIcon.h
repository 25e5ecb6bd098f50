// The application icon (resources/icons, drawn by tools/make_app_icon.py): the icon of every
// window of the program.
#pragma once

#include <QIcon>

namespace velk {

// Every size of the icon the program carries (16 to 256 pixels).
QIcon ApplicationIcon();

}  // namespace velk
