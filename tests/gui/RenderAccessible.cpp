// Pictures of the viewers answered by keys (the focus frame, an item held over its target) and of
// the viewers painted at device pixel ratios 1, 1.5 and 2.
#include <QApplication>
#include <QSaveFile>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "RenderSamples.h"
#include "gui/ArrangeQuestionForm.h"
#include "gui/SequenceQuestionForm.h"

namespace velk {

namespace {

using namespace dragsamples;

// The path is listed only once commit has succeeded. On an earlier failure the temporary file is
// dropped, a previous picture at that path stays, and the caller merely finds the path absent.
void SaveImage(const QImage& image, const QString& path, QStringList& written) {
  QSaveFile file(path);
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit()) return;
  written << path;
}

// Pending events are handled first, so that the picture shows the effect of the keys just sent.
void SaveWindow(TDragViewerHost& host, const QString& path, QStringList& written) {
  QApplication::processEvents();
  SaveImage(host.Window.grab().toImage(), path, written);
}

}  // namespace

void RenderAccessible(const QString& dir, QStringList& written) {
  const QSize size(560, 400);
  {
    // The last list goes by place and holds item indices, -1 for an empty place: here place 2
    // holds item 0 and place 3 holds item 2, while items 1, 3 and 4 are still free.
    auto q = Ordering("Расположите события в хронологическом порядке: стрелками выберите событие, "
                      "пробелом возьмите его и положите на место.",
                      {"Крещение Руси", "Куликовская битва", "Основание Москвы\rупоминание в летописи",
                       "Полтавская битва", "Ледовое побоище"},
                      {-1, 0, 2, -1});
    TDragViewerHost host(*q, false, size);
    host.Key(Qt::Key_Down);
    SaveWindow(host, dir + "/keys-ordering-focus.png", written);
    // Space takes the framed item; from here on the arrows move its target instead of the frame.
    // The second picture is taken before any drop.
    host.Key(Qt::Key_Space);
    host.Key(Qt::Key_Left);
    host.Key(Qt::Key_Down);
    host.Key(Qt::Key_Down);
    host.Key(Qt::Key_Down);
    SaveWindow(host, dir + "/keys-ordering-held.png", written);
    // Escape returns the held item to where it was, so the host is not destroyed in the middle of
    // a move.
    host.Key(Qt::Key_Escape);
  }
  {
    // Here the last list goes by item and holds category indices, the reverse of the ordering
    // sample: item 0 is in category 0, item 4 in category 1, and the three between are free.
    auto q = Classification("Распределите животных по классам.", {"Птицы", "Рыбы", "Млекопитающие"},
                            {"Сова", "Щука", "Кит", "Ворона", "Карп"}, {0, -1, -1, -1, 1});
    TDragViewerHost host(*q, false, size);
    host.Key(Qt::Key_Down);
    host.Key(Qt::Key_Space);
    host.Key(Qt::Key_Left);
    host.Key(Qt::Key_Down);
    host.Key(Qt::Key_Down);
    SaveWindow(host, dir + "/keys-classification-held.png", written);
    host.Key(Qt::Key_Escape);
  }
}

}  // namespace velk
