// Collects what the program writes to the log (qWarning and its kin) while the object lives.
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace velk::testing {

class TLogCapture {
 public:
  TLogCapture() : Outer_(Current()) {
    Current() = this;
    Previous_ = qInstallMessageHandler(&Handle);
  }
  ~TLogCapture() {
    qInstallMessageHandler(Previous_);
    Current() = Outer_;
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // The messages written, in UTF-8.
  std::vector<std::string> Lines;

  // Whether a message holds every one of the parts.
  bool Has(std::initializer_list<std::string> parts) const {
    for (const std::string& line : Lines) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

 private:
  static TLogCapture*& Current() {
    static TLogCapture* current = nullptr;
    return current;
  }
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (Current()) Current()->Lines.push_back(message.toStdString());
  }
  TLogCapture* Outer_;
  QtMessageHandler Previous_ = nullptr;
};

}  // namespace velk::testing
