// Answers the message box a test expects: what it showed is recorded, then one of its buttons is
// pressed, the way a person would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace velk::testing {

struct TBoxSeen {
  bool Seen = false;
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
  QMessageBox::StandardButtons Buttons;
  QStringList ButtonTexts;
};

// From the next turn of the event loop on, waits (up to about ten seconds) for a modal message
// box, records it into seen (when given), runs meanwhile (when given) while the box is open, and
// presses button (the escape button when NoButton). Deleting the returned timer stops the waiting.
inline QPointer<QTimer> AnswerNextBox(QMessageBox::StandardButton button, TBoxSeen* seen = nullptr,
                                      std::function<void()> meanwhile = {}) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (++*tries > 2000) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    if (seen) {
      seen->Seen = true;
      seen->Title = box->windowTitle();
      seen->Text = box->text();
      seen->Icon = box->icon();
      seen->Default = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
      seen->Buttons = box->standardButtons();
      for (QAbstractButton* b : box->buttons()) seen->ButtonTexts << b->text();
    }
    if (meanwhile) meanwhile();
    QAbstractButton* target = button == QMessageBox::NoButton ? box->escapeButton() : box->button(button);
    if (target)
      target->click();
    else
      box->reject();
  });
  timer->start();
  return timer;
}

}  // namespace velk::testing
