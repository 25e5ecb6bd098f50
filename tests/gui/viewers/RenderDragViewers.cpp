// Pictures of the drag-and-drop viewers: each before and during a drag (the dragged box lifted
// over the boxes, the target under it light green), and a classification whose filled boxes
// overflow the area, scrolled down to its lowest box.
#include <QApplication>
#include <QSaveFile>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "RenderSamples.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/BindQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"

namespace velk {

namespace {

using namespace dragsamples;

void SaveWindow(TDragViewerHost& host, const QString& path, QStringList& written) {
  QApplication::processEvents();
  const QImage image = host.Window.grab().toImage();
  QSaveFile file(path);
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit()) return;
  written << path;
}

// Writes NAME-before.png, then drags `item` by `delta` (holding the button) and writes
// NAME-during.png; the drag is put back with Escape.
void BeforeAndDuring(TDragViewerHost& host, QWidget* item, QPoint delta, const QString& dir, const QString& name,
                     QStringList& written) {
  SaveWindow(host, dir + "/" + name + "-before.png", written);
  const QPoint at = host.PressAndMove(item, delta, 6);
  SaveWindow(host, dir + "/" + name + "-during.png", written);
  host.Key(Qt::Key_Escape);
  host.Release(at);
}

}  // namespace

void RenderDragViewers(const QString& dir, QStringList& written) {
  const QSize size(560, 400);
  {
    auto q = Ordering("Расположите события в хронологическом порядке: перетащите каждое событие мышью "
                      "на место с его номером.",
                      {"Крещение Руси", "Куликовская битва", "Основание Москвы\rупоминание в летописи",
                       "Полтавская битва", "Ледовое побоище"},
                      {-1, 0, 2, -1});
    TDragViewerHost host(*q, false, size);
    auto& f = host.Form<TSequenceQuestionForm>();
    BeforeAndDuring(host, f.ItemViewers[4],
                    f.Slots[0]->geometry().center() - f.ItemViewers[4]->geometry().center() + QPoint(12, 9), dir,
                    "drag-ordering", written);
  }
  {
    auto q = Matching("Соотнесите страны и их столицы.", {"Франция", "Япония", "Канада"},
                      {"Оттава", "Париж", "Токио", "Сидней"}, {1, -1, -1});
    TDragViewerHost host(*q, false, size);
    auto& f = host.Form<TBindQuestionForm>();
    BeforeAndDuring(host, f.RightViewers[2],
                    f.Slots[1]->geometry().center() - f.RightViewers[2]->geometry().center() + QPoint(6, -5), dir,
                    "drag-matching", written);
  }
  {
    auto q = Classification("Распределите животных по классам.", {"Птицы", "Рыбы", "Млекопитающие"},
                            {"Сова", "Щука", "Кит", "Ворона", "Карп"}, {0, -1, -1, -1, 1});
    TDragViewerHost host(*q, false, size);
    auto& f = host.Form<TArrangeQuestionForm>();
    BeforeAndDuring(host, f.ItemViewers[2],
                    f.Boxes[2]->geometry().topLeft() + QPoint(10, 10) - f.ItemViewers[2]->pos() + QPoint(8, 6), dir,
                    "drag-classification", written);
  }
  {
    std::vector<std::string> items;
    std::vector<int32_t> answer;
    // Birds, fish and mammals in turn; all but the first are placed.
    const char* animals[] = {"Сова", "Щука", "Кит", "Ворона", "Карп", "Волк", "Орёл", "Окунь", "Лиса", "Дятел",
                             "Сом", "Ёж"};
    for (int i = 0; i < 12; ++i) {
      items.push_back(animals[i]);
      answer.push_back(i == 0 ? -1 : i % 3);
    }
    auto q = Classification("Распределите животных по классам.", {"Птицы", "Рыбы", "Млекопитающие"}, items, answer);
    TDragViewerHost host(*q, false, QSize(560, 300));
    auto& f = host.Form<TArrangeQuestionForm>();
    f.sbxItems->SetPosition(f.sbxItems->MaxPosition());
    SaveWindow(host, dir + "/drag-classification-overflow.png", written);
  }
}

}  // namespace velk
