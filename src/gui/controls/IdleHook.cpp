/*
 * Connects a handler to the aboutToBlock signal of the main thread's event dispatcher.
 */
#include "gui/controls/IdleHook.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace velk {

void AddIdleHandler(QObject* context, std::function<void()> handler) {
  // The application object must already exist, since its thread is looked up here; without a
  // dispatcher the handler is dropped silently.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
  if (!dispatcher) return;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
                   [handler = std::move(handler)] { handler(); });
}

}  // namespace velk
