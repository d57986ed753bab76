#pragma once

#include <deque>
#include <string>

// A misbehaviour for the requests that the simulator serves, in the order they come.
struct TSimFault {
    enum TKind {
        fkOk,
        fkSilent,
        fkBadCheck,
        fkShort,
        fkLate,
        fkException,
        fkBadEcho,
        fkTwice,
        fkWrongAddress,
        fkWrongFunction,
        fkNoise,
        // Modbus TCP only: a reply of another transaction before the right one, a reply of
        // another unit, a length field one more than the bytes that follow, and the connection
        // closed after the reply's first bytes (all but the last three, or ARG).
        fkOtherTransaction,
        fkBadUnit,
        fkBadLength,
        fkClose,
        // A parameter record write stored with one byte one higher: the byte at ARG of the
        // memory, or the record's first byte.
        fkAlter,
    };
    TKind Kind = fkOk;
    int Argument = -1; // short, close: bytes kept; late: milliseconds; exception: code;
                       // alter: a memory address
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
