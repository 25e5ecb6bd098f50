// One label painted; then the moment (the real-time clock in nanoseconds) goes to the standard
// error in the player's words, and the program ends.
#include <windows.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

class TLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (Done_) return;
    Done_ = true;
    QTimer::singleShot(0, [] {
      FILETIME now{};
      GetSystemTimePreciseAsFileTime(&now);
      const unsigned long long ticks = (unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime;
      std::fprintf(stderr, "first question painted: %lld ns\n", (long long)((ticks - 116444736000000000ULL) * 100));
      std::fflush(stderr);
      std::_Exit(0);
    });
  }

 private:
  bool Done_ = false;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TLabel label(QString::fromUtf8("Вопрос 1 из 1"));
  label.resize(300, 40);
  label.show();
  return app.exec();
}
