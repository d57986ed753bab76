#pragma once

#include <deque>
#include <string>

// A misbehaviour for the requests that the simulator serves, in the order they come.
struct TSimFault {
    enum TKind { fkOk, fkSilent, fkBadCheck, fkShort, fkLate, fkException, fkBadEcho, fkAlter };
    TKind Kind = fkOk;
    // short: bytes kept; late: milliseconds; exception: code; alter: the memory address whose byte
    // a record write stores one higher (-1: the record's first byte)
    int Argument = -1;
    int Count = 1;     // requests it applies to; -1 for every request from then on
};

// "KIND[:ARG][/N]" with N a number or "all"; false and the reason when the text is not one.
bool SimParseFault(const std::string& text, TSimFault& fault, std::string& error);

class TSimFaultQueue {
public:
    void Add(const TSimFault& fault) { FFaults.push_back(fault); }
    // The fault for the next served request; fkOk once the queue is used up.
    TSimFault Next();

private:
    std::deque<TSimFault> FFaults;
};

const char* SimFaultName(TSimFault::TKind kind);
