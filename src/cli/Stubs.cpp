/*
 * Lets three command functions link while each call ends in an ECliError, whatever its arguments.
 */
#include "cli/Cli.h"
namespace velk::cli {
int CmdCheck(const std::vector<std::string>&) { throw ECliError("not built yet"); }
int CmdFind(const std::vector<std::string>&) { throw ECliError("not built yet"); }
int CmdSelftest(const std::vector<std::string>&) { throw ECliError("not built yet"); }
}
