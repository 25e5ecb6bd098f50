/*
 * Builds one icon from the PNG resources, size by size; a missing or undecodable size is left out,
 * so without any the icon is null.
 */
#include "gui/windows/AppIcon.h"

#include <QPixmap>

#include "tech/Resources.h"

namespace velk {

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string name = "velk-" + std::to_string(size) + ".png";
    const auto data = FindResourceData("icons", name);
    if (!data) continue;
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(data->data()), uint(data->size()), "PNG"))
      icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace velk
