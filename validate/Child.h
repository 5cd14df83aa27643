// A check's own process: it runs one check against the plug-in and writes
// its verdict to the board before it ends; a fault on the way is written
// there too, by the fault handler. The check loads the plug-in through
// OpenPlugin (checks/Common.h), its one place of loading.
#ifndef TORVASIN_VALIDATE_CHILD_H
#define TORVASIN_VALIDATE_CHILD_H

#include <string>

#include "Checks.h"

namespace torvasin::validate {

// What a fault of the process's (a crash, an abort) writes on the board, or
// without one prints as a CRASH line before the process fails.
void InstallFaultHandlers();

// Every rule a check's turns broke is reported, whatever the check looked
// for: a pass or a warning with a rule broken is a failure, naming the first
// violation of each rule, its turn and its seed. On the board, when there is
// one, the rules seen and whether they alone failed the check.
Verdict WithRulesBroken(const Check& check, Verdict verdict);

// Never returns.
[[noreturn]] void RunChild(const Options& options, const std::string& check,
                           const std::string& board);

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_CHILD_H
