// The storable names of the program's registered classes, in registration order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velktest {

// Holds the class names as two static tables and derives a third list from them at run time.
// CoreRegisteredNames walks the full table, drops the names that also stand in the viewer table
// and keeps the rest in their order, so a reordering of the full table shows up in its result. The
// link between the tables is the spelling alone: a viewer form whose name differs by one letter
// between the two would stay in the core list.
inline constexpr const char* kRegisteredNames[] = {
    "vkTestProfileCollection",
    "evmDichotomic", "evmLax", "vkaltSetEvaluationModel", "vkaltSetWeight", "vkaltVars", "vkArcTest",
    "vkmodScript", "vkmodSetEvaluationModel", "vkmodSetWeight", "vkTest", "StoredQuestion",
    "ProblemQuestionPredicate", "ProblemPredicateVerifierForPaperQuestion", "AndOrQuestionPredicate",
    "AndOrPredicateVerifierForQuestion", "TrueQuestionPredicate", "TruePredicateVerifierForQuestion",
    "WeightQuestionPredicate", "WeightPredicateVerifierForQuestion", "TypeQuestionPredicate",
    "TypePredicateVerifierForQuestion", "ModifierQuestionPredicate", "ModifierPredicateVerifierForQuestion",
    "TagQuestionPredicate", "TagPredicateVerifierForQuestion", "TextQuestionPredicate",
    "TextPredicateVerifierForPaperQuestion", "EnabledQuestionPredicate", "EnabledPredicateVerifierForQuestion",
    "DisabledQuestionPredicate", "DisabledPredicateVerifierForQuestion", "Dir", "LabelQuestionPredicate",
    "LabelPredicateVerifierForQuestion",
    "ArrangeQuestion", "ArrangeQuestionState", "vkaltSpawnArrangeQuestion",
    "ProblemPredicateVerifierForArrangeQuestion", "TextPredicateVerifierForArrangeQuestion",
    "BindQuestion", "BindQuestionState", "vkaltSpawnBindQuestion", "ProblemPredicateVerifierForBindQuestion",
    "TextPredicateVerifierForBindQuestion",
    "vkaltSpawnSequenceQuestion", "SequenceQuestion", "SequenceQuestionState",
    "ProblemPredicateVerifierForSequenceQuestion", "TextPredicateVerifierForSequenceQuestion",
    "BasicTextPattern", "CompositeTextPattern", "vkaltSpawnSimpleQuestion", "RegExpProcessor",
    "RegExpTextPattern", "SimpleQuestion", "SimpleQuestionState", "ProblemPredicateVerifierForSimpleQuestion",
    "TextPredicateVerifierForSimpleQuestion",
    "vkaltNoCorrectAnswer", "vkaltShuffle", "vkaltSingleChoice", "vkmodNoCorrectAnswer",
    "vkmodNoSingleChoiceHint", "vkmodShuffle", "TestQuestion", "TestQuestionState",
    "ProblemPredicateVerifierForTestQuestion", "TextPredicateVerifierForTestQuestion",
    "vkmodSetNoCorrectAnswerContent", "vkaltSetTestAnswerContent",
    "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm", "SimpleQuestionForm", "TestQuestionForm",
    "vkPascalScriptVM",
};

// The viewer forms among them: the GUI library hands them to the class table.
inline constexpr const char* kViewerFormNames[] = {
    "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm", "SimpleQuestionForm", "TestQuestionForm",
};

// The names of kRegisteredNames without the viewer forms: what the core registers by itself.
inline std::vector<std::string> CoreRegisteredNames() {
  // Built anew for each call, so a caller may sort or change its copy without touching the tables.
  std::vector<std::string> names;
  for (const char* name : kRegisteredNames) {
    // Starts over for each name; once one form matches, the || below keeps it true for the
    // remaining forms.
    bool viewer = false;
    // The string_view makes this compare characters. Two plain const char* would compare
    // addresses, and equal literals in two arrays need not share one.
    for (const char* form : kViewerFormNames) viewer = viewer || std::string_view(form) == name;
    // With the present tables the five forms fall out, so "vkaltSetTestAnswerContent" is followed
    // directly by "vkPascalScriptVM" in the result.
    if (!viewer) names.push_back(name);
  }
  return names;
}

}  // namespace velktest
