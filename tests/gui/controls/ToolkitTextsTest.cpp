// The toolkit's own texts a student meets are Russian like the rest of the program: the context
// menus of the answer field, of the read-only fields and of scroll bars (right click or the Menu
// key).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <memory>

#include "gui/controls/ToolkitTexts.h"

namespace velk {
namespace {

// The texts of a menu's entries without their shortcut part ("&Копировать\tCtrl+C" gives
// "&Копировать"); separators left out.
std::string Entries(const QMenu& menu) {
  QStringList texts;
  for (const QAction* a : menu.actions())
    if (!a->isSeparator()) texts << a->text().section(QChar(u'\t'), 0, 0);
  return texts.join(QStringLiteral(" | ")).toStdString();
}

class ToolkitTexts : public ::testing::Test {
 protected:
  void SetUp() override { InstallToolkitTexts(); }
};

TEST_F(ToolkitTexts, TheEditMenusAreRussian) {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  EXPECT_EQ(Entries(*menu), "&Отменить | &Повторить | &Вырезать | &Копировать | В&ставить | &Удалить | Выделить &все");
  edit.setReadOnly(true);
  menu.reset(edit.createStandardContextMenu());
  EXPECT_EQ(Entries(*menu), "&Копировать | Выделить &все");
}

TEST_F(ToolkitTexts, TheScrollBarMenusAreRussian) {
  for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
    QScrollBar bar(orientation);
    bar.resize(orientation == Qt::Vertical ? QSize(16, 200) : QSize(200, 16));
    bar.show();
    std::string seen;
    // The bar's menu runs modally: read it and close it from the loop.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        seen = Entries(*menu);
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), bar.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&bar, &event);
    if (orientation == Qt::Vertical)
      EXPECT_EQ(seen, "Прокрутить сюда | В начало | В конец | На страницу вверх | На страницу вниз | "
                      "Прокрутить вверх | Прокрутить вниз");
    else
      EXPECT_EQ(seen, "Прокрутить сюда | К левому краю | К правому краю | На страницу влево | "
                      "На страницу вправо | Прокрутить влево | Прокрутить вправо");
  }
}

}  // namespace
}  // namespace velk
