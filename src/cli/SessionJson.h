// JSON forms of the session protocol: numbers, planned questions, answer states and alterants.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "model/Modifiers.h"
#include "model/Question.h"
#include "paper/Paper.h"

namespace velk::cli {

// An integer where the value is one (so -1 is written as -1), otherwise the binary64 value.
nlohmann::json JsonNumber(double value);
// The paper's plain text as UTF-8 with line breaks as "\n".
std::string PaperText(const TPaper& paper);
nlohmann::json QuestionJson(const TQuestion& question);
// The state in its protocol form (null for state classes the protocol does not know).
nlohmann::json StateJson(const TQuestionState& state);
// A new state of the question's state class from its protocol form; null and problem set when
// the form is wrong.
std::unique_ptr<TQuestionState> StateFromJson(const TQuestion& question, const nlohmann::json& j, std::string& problem);
nlohmann::json AlterantJson(const TvkAlterant& alterant);

}  // namespace velk::cli
