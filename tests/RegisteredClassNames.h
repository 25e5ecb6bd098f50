// The storable names of the program's registered classes, in registration order.
#pragma once

namespace velktest {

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

}  // namespace velktest
