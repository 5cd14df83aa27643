/*
 * Maps each rule to the check that answers for it and to the advice for a plug-in that breaks it.
 * RuleCheck and RuleFix both find their row through RowOf in one constant table, so the strings
 * they return are literals that stay valid and need no freeing.
 */
#include "Probe.h"

namespace torvasin::validate {
namespace {

struct RuleRow {
    Rule rule;
    const char* check;
    const char* fix;
};
// The check names must match those in the check tables, such as abi.mxcsr in checks/Abi.cpp;
// nothing here compares them.
const RuleRow kRuleRows[] = {
    {Rule::kThis, "iface.this", "call through the pointer OrgRun was given"},
    {Rule::kSlots, "iface.slots",
     "use the slot names of OrgInterface.h; never index the table yourself, and never call "
     "QueryInterface"},
    {Rule::kReferences, "iface.references",
     "one AddRef at entry, one Release on every way out, on every path through the turn"},
    {Rule::kLateCall, "iface.late-call",
     "keep no IOrganism pointer in a global or a static between turns"},
    {Rule::kThread, "threads.concurrent",
     "keep no organism in a global: each turn calls the organism it was given, on its own thread"},
    {Rule::kAfterFailure, "robust.failures",
     "let the host's failure pass: after it, only the turn's Release"},
    {Rule::kDirection, "abi.direction-flag", "end every std with a cld"},
    {Rule::kAfterRelease, "iface.after-release",
     "make the turn's Release its last call: nothing on the organism after it"},
    {Rule::kMxcsr, "abi.mxcsr",
     "restore MXCSR (ldmxcsr) before returning; set no flush-to-zero or denormals-are-zero "
     "that outlives the turn"},
};

// A rule without a row gets the first one, so a new rule left out of the table would be reported
// as iface.this.
const RuleRow& RowOf(Rule rule) {
    for (const RuleRow& row : kRuleRows) {
        if (row.rule == rule) return row;
    }
    return kRuleRows[0];
}

}  // namespace

const char* RuleCheck(Rule rule) { return RowOf(rule).check; }
const char* RuleFix(Rule rule) { return RowOf(rule).fix; }

}  // namespace torvasin::validate
