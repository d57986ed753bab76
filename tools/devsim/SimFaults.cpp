/*
 * Turns fault texts into TSimFault values and deals them out, one for each request served. A
 * single table of kind names works both ways: the parser looks its word up there and takes from
 * the same row whether an argument may or must follow, and the log gets a kind's name back from
 * it. Parsed faults wait in a queue whose front entry Next counts down, so they apply in the order
 * they were added.
 */
#include "tools/devsim/SimFaults.h"

#include <cstdlib>

namespace {

struct TKindName {
    const char* Name;
    TSimFault::TKind Kind;
    bool TakesArgument;
    bool NeedsArgument;
};

const TKindName KindNames[] = {
    {"ok", TSimFault::fkOk, false, false},
    {"silent", TSimFault::fkSilent, false, false},
    {"badcrc", TSimFault::fkBadCheck, false, false},
    {"short", TSimFault::fkShort, true, false},
    {"late", TSimFault::fkLate, true, true},
    {"exception", TSimFault::fkException, true, true},
    {"badecho", TSimFault::fkBadEcho, false, false},
    {"twice", TSimFault::fkTwice, false, false},
    {"wrongaddress", TSimFault::fkWrongAddress, false, false},
    {"wrongfunction", TSimFault::fkWrongFunction, false, false},
    {"noise", TSimFault::fkNoise, false, false},
    {"othertid", TSimFault::fkOtherTransaction, false, false},
    {"badunit", TSimFault::fkBadUnit, false, false},
    {"badlength", TSimFault::fkBadLength, false, false},
    {"close", TSimFault::fkClose, true, false},
    {"alter", TSimFault::fkAlter, true, false},
};

// Digits only, so a sign or a space is refused, and at most nine of them, which keeps the value
// within int for atoi.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return true;
}

} // namespace

const char* SimFaultName(TSimFault::TKind kind) {
    for (const auto& k : KindNames)
        if (k.Kind == kind)
            return k.Name;
    return "?";
}

bool SimParseFault(const std::string& text, TSimFault& fault, std::string& error) {
    fault = TSimFault();
    std::string word = text;
    size_t slash = word.find('/');
    // The count comes off the end first, then the argument, which leaves the bare kind:
    // "late:500/3" gives count 3, argument 500 and the word "late".
    if (slash != std::string::npos) {
        std::string count = word.substr(slash + 1);
        word.resize(slash);
        if (count == "all")
            fault.Count = -1;
        else if (!ParseNumber(count, fault.Count) || fault.Count < 1) {
            error = "bad repeat count in fault \"" + text + "\"";
            return false;
        }
    }
    std::string argument;
    size_t colon = word.find(':');
    bool hasArgument = colon != std::string::npos;
    if (hasArgument) {
        argument = word.substr(colon + 1);
        word.resize(colon);
    }
    for (const auto& k : KindNames) {
        if (word != k.Name)
            continue;
        fault.Kind = k.Kind;
        if ((hasArgument && !k.TakesArgument) || (!hasArgument && k.NeedsArgument) ||
            (hasArgument && !ParseNumber(argument, fault.Argument))) {
            error = "bad argument in fault \"" + text + "\"";
            return false;
        }
        if (fault.Kind == TSimFault::fkException && (fault.Argument < 1 || fault.Argument > 255)) {
            error = "exception code out of 1..255 in fault \"" + text + "\"";
            return false;
        }
        return true;
    }
    error = "unknown fault \"" + text + "\"";
    return false;
}

TSimFault TSimFaultQueue::Next() {
    if (FFaults.empty())
        return TSimFault();
    TSimFault fault = FFaults.front();
    // A count of -1 fails the first test, so that fault stays in front for good and the ones
    // behind it are not reached. A count of 2 serves two calls and is then removed.
    if (fault.Count > 0 && --FFaults.front().Count == 0)
        FFaults.pop_front();
    return fault;
}
