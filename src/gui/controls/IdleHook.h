// Idle handlers: work run whenever the event loop has nothing left to do and is about to wait
// (the moment the classic toolkit updates its actions).
#pragma once

#include <QObject>
#include <functional>

namespace velk {

// Runs handler each time the main event loop goes idle, for as long as context lives.
void AddIdleHandler(QObject* context, std::function<void()> handler);

}  // namespace velk
