// The yardstick of the player's start (bench/player_startup.sh on Linux, bench/windows_startup.sh
// under wine): the smallest Qt Widgets program, one label painted; then the moment (the real-time
// clock in nanoseconds) goes to the standard error in the player's words, and the program ends.
#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#endif

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

long long RealTimeNanoseconds() {
#ifdef _WIN32
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks = (unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime;
  return (long long)((ticks - 116444736000000000ULL) * 100);
#else
  return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
#endif
}

class TLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (Done_) return;
    Done_ = true;
    QTimer::singleShot(0, [] {
      std::fprintf(stderr, "first question painted: %lld ns\n", RealTimeNanoseconds());
      std::fflush(stderr);
      std::_Exit(0);
    });
  }

 private:
  bool Done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TLabel label(QString::fromUtf8("Вопрос 1 из 1"));
  label.resize(300, 40);
  label.show();
  return app.exec();
}
