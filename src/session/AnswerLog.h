// The record of an attempt that `velk session` replays: the seed of the plan, every answer the
// session took and the finish, each as one line of the session protocol
// (docs/session-protocol.md). A debug aid of the player (VELK_LOG_ANSWERS=1); without a log
// nothing is recorded and the generator is left alone.
#pragma once

#include <cstdint>
#include <string>

namespace velk {

class TQuestionState;

class IAnswerLog {
 public:
  virtual ~IAnswerLog() = default;
  virtual void WriteLine(const std::string& line) = 0;
};

// The process-wide log (not owned); null switches recording off.
void SetAnswerLog(IAnswerLog* log);
IAnswerLog* AnswerLog();

// With a log: draws 16 bytes from the generator (seeding it from the machine as usual), makes their
// hexadecimal text the generator's seed, so that `velk session --seed` builds the same plan, and
// records {"seed":"HEX"}. Returns the seed; without a log, returns "" and changes nothing. The local
// session calls it just before it builds its plan.
std::string BeginLoggedAttempt();

// The state in the protocol's form ({"selected":[...]}, {"answer":"..."}, {"answer":[...]}; null
// for a state class the protocol does not know); texts as UTF-8.
std::string StateJsonText(const TQuestionState& state);
// {"op":"submit","index":I,"state":STATE}
std::string SubmitRequestLine(int32_t index, const TQuestionState& state);
// {"op":"finish"}
std::string FinishRequestLine();

}  // namespace velk
