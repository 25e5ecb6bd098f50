// ScriptVM.cpp's code, compiled from ScriptMachine.h for one commit: the first step of splitting
// that file into the machine's header and its units, so that each keeps the file's history.
#include "script/ScriptMachine.h"
