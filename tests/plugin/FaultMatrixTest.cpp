// Every device operation of the plug-in (reading and writing the parameters, the requests of
// its calibration, coefficient and ADC capture dialogs) and of tavrio against every fault of
// the far end: what the simulator injects (silence, a bad check, a short reply, a late reply,
// each exception code, a changed echo, a reply sent twice, the line's echo) and what the line does
// (a pseudo-terminal hung up, a TCP connection closed or reset, a refused connection). Each case
// ends with its exact text within its time, and leaves no thread behind. The cases run side by
// side, each against a far end of its own.
#include "DevSimProcess.h"
#include "PluginTestFolder.h"
#include "PluginTestPeers.h"
#include "ProgramRun.h"
#include "Shared/Protocols/ProtocolPeers.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"
#include "plugin/DeviceRegisters.h"
#include "plugin/MeasureIO.h"
#include "plugin/TAVRDispatch.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>

namespace {

// The framing is a column of the case tables and half of the key by which WithEchoAndTwice tells
// rows apart. ASCII is switched on by an option or a flag and RTU is what remains without one.
// FT1.2 comes with the ft12 operation of tavrio or with the first flag of a TMeasureLink.
enum TFraming { fmRTU, fmASCII, fmFT12 };
// What the line does to the request, when the simulator is not the far end.
enum TLine { lnSim, lnHangup, lnClose, lnReset, lnRefused };

// The threads of this process. A thread made and joined first lets a sanitizer start the helper
// thread it starts with the first thread, so that it is counted before and after alike.
int ThreadCount() {
    // The initialiser of a function's static runs once, on the first call, so the extra thread is
    // made and joined before the first count is taken and later calls go straight to the counting.
    static const bool warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warm;
    // Linux keeps one directory in /proc/self/task for each live thread of the process, so the
    // number of entries is the number of threads, the caller included. A thread that has been
    // joined is no longer listed.
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A far end that takes the first request and then hangs up, closes or resets: a pseudo-terminal
// (whose path Address gives) or a TCP port on 127.0.0.1. A refused port has no listener at all.
class TLinePeer {
public:
    // Three shapes come out of this constructor. A hangup gets a pseudo-terminal and a serving
    // thread, a close or reset gets a listening TCP port and a serving thread, and a refusal gets
    // a bound port with no thread. Address is filled in before it returns, so the caller can hand
    // it to a client at once.
    explicit TLinePeer(TLine line) : FLine(line) {
        if (line == lnHangup) {
            // O_NOCTTY keeps the terminal from becoming the controlling one of the test program.
            // O_CLOEXEC matters because other workers start programs meanwhile: a copy of the
            // master inherited by one of them would keep the line up after Serve closes it, and
            // the client would see no hang-up.
            FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            // Both calls have to come before the slave is opened, because the slave of a fresh
            // pseudo-terminal is locked until unlockpt.
            grantpt(FMaster);
            unlockpt(FMaster);
            Address = ptsname(FMaster);
            // Held open, so that the master does not read as hung up before the client opens it.
            FSlave = open(Address.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        } else {
            // The socket is closed on exec for the same reason as the terminal: a program started
            // by another worker must not keep the port in use after this object has closed it.
            FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The braces zero the whole address, so sin_port stays 0 and bind lets the kernel
            // choose a free port. That is what allows many peers to exist side by side without
            // agreeing on port numbers.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            socklen_t n = sizeof(a);
            // The chosen port is known only after bind, so it is read back here. It comes in
            // network byte order, hence the ntohs before it is turned into decimal text.
            getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &n);
            Address = std::to_string(ntohs(a.sin_port));
            // Bound but not listening: a connect is refused, and while the socket is held no
            // other test can be given its port.
            if (line == lnRefused)
                return;
            // Listening starts before the constructor returns, so a client that connects before
            // the thread reaches accept waits in the queue and is not refused.
            listen(FListener, 4);
        }
        // The thread starts last because Serve reads the descriptors set above without a lock.
        // Starting it earlier would let it poll a descriptor that is still -1.
        FThread = std::thread([this] { Serve(); });
    }
    // The order is flag, join, close. Closing first would let Serve poll or accept on a number
    // that another thread may already have been given for a descriptor of its own.
    ~TLinePeer() {
        // Serve looks at the flag between polls of 20 ms, so while it waits for input the join
        // below takes about that long at most.
        FStop = true;
        // A refusing peer never started a thread, and joining a thread object without one raises
        // an exception.
        if (FThread.joinable())
            FThread.join();
        // After the join no other thread touches these fields, so they can be read plainly. What
        // was not opened, or was already closed by Serve, holds -1 and is passed over.
        for (int fd : {FMaster, FSlave, FListener})
            if (fd >= 0)
                close(fd);
    }

    // For a pseudo-terminal this goes to the client as the port name, for TCP it is the port
    // number in decimal. The constructor sets it and Serve leaves it alone, so it may be read
    // while the thread runs.
    std::string Address; // the pty path or the TCP port

private:
    // Waits for input on fd; false when told to stop.
    bool WaitFor(int fd) {
        // The short poll is what makes the thread stoppable: a blocking read or accept would not
        // notice the flag. A poll that times out or fails just goes round again.
        while (!FStop) {
            // poll also reports a hang-up or an error without being asked for it, so true can mean
            // that the other side has gone. The read that follows then returns 0 or fails, and the
            // callers cope with both.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        // Told to stop with nothing received. In Serve this ends the accept loop, or skips the
        // read of a connection that is then closed.
        return false;
    }
    // A hang-up is played once, since the terminal is gone afterwards. Over TCP the loop goes on
    // until the destructor stops it, so a client that connects again for another attempt meets the
    // same treatment.
    void Serve() {
        char buffer[512];
        if (FLine == lnHangup) {
            // One byte of the request is enough, as nothing here looks at the content. Waiting for
            // it makes the line fail in the middle of an exchange and not before the client has
            // opened it.
            if (WaitFor(FMaster) && read(FMaster, buffer, sizeof buffer) > 0) {
                close(FMaster); // the client's side sees the line hung up
                // Marks the master as closed. The destructor would otherwise close the same number
                // a second time, and by then it may belong to a descriptor of another case.
                FMaster = -1;
            }
            return;
        }
        // The thread stays in this loop between connections and leaves it when WaitFor reports the
        // stop.
        while (WaitFor(FListener)) {
            // The accepted connection is closed on exec as well. A copy inherited by a program of
            // another worker would keep the connection open after the close below, and the client
            // would wait in place of seeing it end.
            int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The request is read before the connection is closed because TCP answers a close with
            // unread data by a reset. Without this read the "close" rows would see "Connection
            // reset by peer" in place of an orderly end.
            if (WaitFor(fd)) [[maybe_unused]]
                ssize_t n = read(fd, buffer, sizeof buffer);
            if (FLine == lnReset) {
                // Lingering switched on with a time of 0 makes close send a reset in place of the
                // normal end of a connection. The client then gets error 104, the text the "reset"
                // rows expect.
                linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            // With no linger set this is the orderly end of the "close" rows, with it the reset.
            // Both happen after the request was taken and with no reply sent.
            close(fd);
        }
    }

    // Fixed at construction and read by the serving thread, so it needs no lock.
    TLine FLine;
    // A value of -1 means not open. A peer uses either the first two or the last one, and the
    // destructor relies on the -1 of the others.
    int FMaster = -1, FSlave = -1, FListener = -1;
    // Set by the thread that destroys the peer and read by the serving thread, hence atomic.
    std::atomic<bool> FStop{false};
    // Left without a thread for a refusing peer, which has nothing to serve.
    std::thread FThread;
};

// A case's problems, or what it raised: a worker never lets an exception end the program.
template <class F> std::string Guarded(F run) {
    // An exception that leaves the function of a std::thread ends the whole program by
    // std::terminate, and with it the results of the other cases. Here it becomes the result of
    // its own case.
    try {
        return run();
    } catch (const std::exception& e) {
        // The text is never empty, so a case that raised something cannot pass for one without
        // problems when the results are compared with "".
        return std::string("raised: ") + e.what();
    }
}

// ---- tavrio ----

TProgramRun Tavrio(const std::vector<std::string>& args) {
    // SUITE_BIN_DIR has to be set in the environment of the tests: it names the directory that
    // tavrio is started from.
    return RunProgram(std::string(std::getenv("SUITE_BIN_DIR")) + "/tavrio", args);
}

// One run of tavrio and what must come of it. The strings are pointers to literals, so rows can be
// copied freely into the larger table that WithEchoAndTwice makes.
struct TTavrioCase {
    // The name picks the command line in OperationArgs and is compared there as text.
    const char* Operation;
    // Adds --ascii to the command line for fmASCII. RTU and FT1.2 rows get no option, since the
    // ft12 command itself is what makes the request an FT1.2 one.
    TFraming Framing;
    // LineOf decides which of the two it is: "hangup", "close", "reset" and "refused" are played
    // by TLinePeer, and other words are passed to the simulator.
    const char* Fault; // the simulator's fault for every request, or the line's
    // The text is given without its final newline, which RunTavrioCase adds. It also settles the
    // exit status: 1 when there is a text, 0 when it is empty.
    const char* Error; // stderr's line, or "" when the operation succeeds
    // Both bounds are allowed values. The lower one proves that the waiting took place: 8.9 stands
    // just under three attempts of 3 s, 2.9 just under one, and 4.4 just under a reply that comes
    // after 4.5 s. An upper bound of 2.0 proves that no attempt was lost to a time-out of 3 s.
    double MinSeconds, MaxSeconds;
};

// The numbers here come back in the expected texts, so a change must be made in both places.
// Reading holding registers with 4 and 2, for example, gives the texts with "(адрес 4, длина 2)".
std::vector<std::string> OperationArgs(const std::string& op, const std::string& folder) {
    if (op == "read-holding")
        return {"read-holding", "4", "2"};
    if (op == "read-input")
        return {"read-input", "0", "2"};
    // One value is written, so the texts of this operation say length 1 at address 32.
    if (op == "write")
        return {"write", "32", "0x4142"};
    // The first number is the subfunction, which the error texts repeat as "функция 8, подфункция
    // 2".
    if (op == "diag")
        return {"diag", "2", "0x8001"};
    // Records count in bytes, and the five asked for are the five that start.hex holds.
    if (op == "read-record")
        return {"read-record", "0", "5"};
    if (op == "write-record")
        return {"write-record", "1", "0xAB"};
    // The length 20 is what the error texts name. The file that is read into is not examined: a
    // row judges the error output, the exit status and the time.
    if (op == "read-params")
        return {"read-params", "20", folder + "/read.hex"};
    // The test writes this file before the workers start. Its one data record,
    // :04000000AABBCCDDEE, carries four bytes for address 0, hence "(адрес 0, длина 4)" in the
    // texts.
    if (op == "write-params")
        return {"write-params", folder + "/write.hex"};
    // What is left is the FT1.2 request. A misspelt operation in a table would also end up here,
    // so a new one needs its own branch above.
    return {"ft12", "145", "0"};
}

// The simulator's fault for every request; a late reply for the first only, so that a second
// attempt meets it.
std::string FaultOption(const std::string& fault) {
    // The rfind with position 0 asks whether the text begins with "late". So "late:4500" is passed
    // on as it is, while "silent" becomes "silent/all" and "exception:2" becomes
    // "exception:2/all".
    return fault.rfind("late", 0) == 0 ? fault : fault + "/all";
}

// The simulator's options for a fault: the line's echo is an option of its own.
std::vector<std::string> SimFaultArgs(const std::string& fault) {
    // An echo is one option without a value, and the other faults are an option and its value. A
    // row with "twice" thus ends as --fault twice/all.
    if (fault == "echo")
        return {"--echo"};
    return {"--fault", FaultOption(fault)};
}

// A device that answers every request twice and a line that echoes every request leave each
// operation as a clean line does: the second reply is dropped before the next request, the echo
// before the reply. One row of each for every operation and framing of a table.
template <class TCase, class TKey>
std::vector<TCase> WithEchoAndTwice(const TCase* begin, const TCase* end, TKey key) {
    // The given rows come first and the added ones follow. The loop below walks the caller's range
    // and not this vector, because push_back may move the elements of the vector.
    std::vector<TCase> all(begin, end);
    // The type is whatever the key function returns, a pair in each use here. The call inside
    // decltype is not carried out.
    std::set<decltype(key(*begin))> seen;
    // An insert reports true for a key met for the first time, so a pair of rows is added once per
    // operation and framing however many faults are listed. The tavrio table has eight operations
    // in two framings and ft12 in one, 17 keys, and so grows by 34 rows.
    for (const TCase* c = begin; c != end; ++c)
        if (seen.insert(key(*c)).second)
            for (const char* fault : {"echo", "twice"}) {
                // Copying the first row of the key keeps the fields that differ between the case
                // types, such as Operation or Code. The fields set below have the same names in
                // the three types, which is what lets one template serve them.
                TCase row = *c;
                row.Fault = fault;
                // Success is expected whatever the copied row expected, so its error text must be
                // cleared too.
                row.Error = "";
                row.MinSeconds = 0;
                // Under one time-out of 3 s: if the echo or the second reply were taken for a
                // wrong answer and an attempt were lost, the case would run past this bound.
                row.MaxSeconds = 2.0;
                all.push_back(row);
            }
    return all;
}

// A word that is not one of the four falls through to the simulator, and so do "echo", "twice" and
// the simulator's own faults.
TLine LineOf(const std::string& fault) {
    return fault == "hangup"    ? lnHangup
           : fault == "close"   ? lnClose
           : fault == "reset"   ? lnReset
           : fault == "refused" ? lnRefused
                                : lnSim;
}

// Runs one case against a far end of its own; returns what went wrong, empty when all held.
std::string RunTavrioCase(const TTavrioCase& c, const std::string& folder) {
    // The far end lives in one of the two pointers below until this function returns, so it
    // outlasts the run of the program. The checks add to one text and do not stop at the first, so
    // a failed row shows its output, status and time together.
    std::vector<std::string> args;
    std::unique_ptr<TDevSimProcess> sim;
    std::unique_ptr<TLinePeer> peer;
    const TLine line = LineOf(c.Fault);
    if (line == lnSim) {
        // The far end is a process of this case alone, with the shared start.hex as its memory.
        // Its first line of output is used as the port for the client's address.
        std::vector<std::string> options{"--tcp", "0", "--hex", folder + "/start.hex"};
        for (const std::string& a : SimFaultArgs(c.Fault))
            options.push_back(a);
        sim = std::make_unique<TDevSimProcess>(options);
        args = {"--tcp", "127.0.0.1:" + sim->FirstLine};
    } else {
        peer = std::make_unique<TLinePeer>(line);
        // A pseudo-terminal is opened as a serial port by its path, while the other three line
        // faults are reached through a TCP address.
        if (line == lnHangup)
            args = {"--port", peer->Address};
        else
            args = {"--tcp", "127.0.0.1:" + peer->Address};
    }
    // The framing option goes before the operation, whose own arguments follow it.
    if (c.Framing == fmASCII)
        args.push_back("--ascii");
    for (const std::string& a : OperationArgs(c.Operation, folder))
        args.push_back(a);
    // Returns once the program has ended, with its error output, exit status and running time.
    TProgramRun run = Tavrio(args);
    std::string problems;
    // On success this is an empty string, so anything written to stderr fails the row, even when
    // the status is 0.
    const std::string expected = *c.Error ? std::string(c.Error) + "\n" : "";
    if (run.Err != expected)
        problems += "stderr \"" + run.Err + "\" instead of \"" + expected + "\"; ";
    if (run.Status != (*c.Error ? 1 : 0))
        problems += "status " + std::to_string(run.Status) + "; ";
    // The time is judged apart from the text, because a right message that comes too early or too
    // late means that the attempts were not made as they should be.
    if (run.Seconds < c.MinSeconds || run.Seconds > c.MaxSeconds)
        problems +=
            Format("%.2f s, not within %.1f..%.1f s; ", run.Seconds, c.MinSeconds, c.MaxSeconds);
    // Empty when the three checks held, which is what the test compares each slot with.
    return problems;
}

// Each operation in each framing it speaks against each fault. A late reply comes 1.5 s after
// the 3 s deadline; operations with three attempts take it in their second. A changed data
// byte under a good check ("badecho") reads as data; a record write whose echo is whole but
// whose check is bad is taken, since the echoed bytes decide, and then its read-back fails.
const TTavrioCase TavrioCases[] = {
    {"read-holding", fmASCII, "silent",
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read-holding", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 4, длина 2)", 0, 2.0},
    {"read-holding", fmASCII, "short",
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read-holding", fmASCII, "late:4500", "", 4.4, 8.0},
    {"read-holding", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmASCII, "badecho", "", 0, 2.0},
    {"read-holding", fmRTU, "silent",
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read-holding", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 4, длина 2)", 0, 2.0},
    {"read-holding", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read-holding", fmRTU, "late:4500", "", 4.4, 8.0},
    {"read-holding", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read-holding", fmRTU, "badecho", "", 0, 2.0},
    {"read-input", fmASCII, "silent",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 2)", 8.9, 12.5},
    {"read-input", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 2)", 0, 2.0},
    {"read-input", fmASCII, "short", "Нет ответа от устройства при чтении блока (адрес 0, длина 2)",
     8.9, 12.5},
    {"read-input", fmASCII, "late:4500", "", 4.4, 8.0},
    {"read-input", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read-input", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read-input", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read-input", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read-input", fmASCII, "badecho", "", 0, 2.0},
    {"read-input", fmRTU, "silent", "Нет ответа от устройства при чтении блока (адрес 0, длина 2)",
     8.9, 12.5},
    {"read-input", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 2)", 0, 2.0},
    {"read-input", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 0, длина 2)", 8.9, 12.5},
    {"read-input", fmRTU, "late:4500", "", 4.4, 8.0},
    {"read-input", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read-input", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read-input", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read-input", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read-input", fmRTU, "badecho", "", 0, 2.0},
    {"write", fmASCII, "silent", "Нет ответа от устройства при записи блока (адрес 32, длина 1)",
     8.9, 12.5},
    {"write", fmASCII, "badcrc", "Ошибка CRC при записи блока (адрес 32, длина 1)", 0, 2.0},
    {"write", fmASCII, "short", "Нет ответа от устройства при записи блока (адрес 32, длина 1)",
     8.9, 12.5},
    {"write", fmASCII, "late:4500", "", 4.4, 8.0},
    {"write", fmASCII, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"write", fmASCII, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"write", fmASCII, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"write", fmASCII, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"write", fmASCII, "badecho", "Неверный ответ CRC при записи блока (адрес 32, длина 1)", 0,
     2.0},
    {"write", fmRTU, "silent", "Нет ответа от устройства при записи блока (адрес 32, длина 1)", 8.9,
     12.5},
    {"write", fmRTU, "badcrc", "Ошибка CRC при записи блока (адрес 32, длина 1)", 0, 2.0},
    {"write", fmRTU, "short",
     "Получен ответ неверного размера при записи блока (адрес 32, длина 1)", 8.9, 12.5},
    {"write", fmRTU, "late:4500", "", 4.4, 8.0},
    {"write", fmRTU, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"write", fmRTU, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"write", fmRTU, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"write", fmRTU, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"write", fmRTU, "badecho", "Неверный ответ CRC при записи блока (адрес 32, длина 1)", 0, 2.0},
    {"diag", fmASCII, "silent",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmASCII, "badcrc",
     "Ошибка CRC в ответе на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmASCII, "short",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmASCII, "late:4500",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmASCII, "exception:1",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmASCII, "exception:2",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmASCII, "exception:3",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmASCII, "exception:4",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmASCII, "badecho", "Неверный ответ на функцию диагностики (функция 8, подфункция 2)",
     0, 2.0},
    {"diag", fmRTU, "silent",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmRTU, "badcrc",
     "Ошибка CRC в ответе на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmRTU, "short",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmRTU, "late:4500",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"diag", fmRTU, "exception:1",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmRTU, "exception:2",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmRTU, "exception:3",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmRTU, "exception:4",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"diag", fmRTU, "badecho", "Неверный ответ на функцию диагностики (функция 8, подфункция 2)", 0,
     2.0},
    {"read-record", fmASCII, "silent",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 5)", 2.9, 5.5},
    {"read-record", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 5)", 0, 2.0},
    {"read-record", fmASCII, "short",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 5)", 2.9, 5.5},
    {"read-record", fmASCII, "late:4500",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 5)", 2.9, 5.5},
    {"read-record", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {"read-record", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0,
     2.0},
    {"read-record", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0,
     2.0},
    {"read-record", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {"read-record", fmASCII, "badecho", "", 0, 2.0},
    {"read-record", fmRTU, "silent", "Нет ответа от устройства при чтении блока (адрес 0, длина 5)",
     2.9, 5.5},
    {"read-record", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 5)", 0, 2.0},
    {"read-record", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 0, длина 5)", 8.9, 12.5},
    {"read-record", fmRTU, "late:4500",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 5)", 2.9, 5.5},
    {"read-record", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {"read-record", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0,
     2.0},
    {"read-record", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0, 2.0},
    {"read-record", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {"read-record", fmRTU, "badecho", "", 0, 2.0},
    {"write-record", fmASCII, "silent",
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)", 2.9, 5.5},
    {"write-record", fmASCII, "badcrc", "", 0, 2.0},
    {"write-record", fmASCII, "short",
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)", 2.9, 5.5},
    {"write-record", fmASCII, "late:4500",
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)", 2.9, 5.5},
    {"write-record", fmASCII, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0,
     2.0},
    {"write-record", fmASCII, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0,
     2.0},
    {"write-record", fmASCII, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0,
     2.0},
    {"write-record", fmASCII, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {"write-record", fmASCII, "badecho", "Неверный ответ при записи блока (адрес 1, длина 1)", 0,
     2.0},
    {"write-record", fmRTU, "silent",
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)", 2.9, 5.5},
    {"write-record", fmRTU, "badcrc", "", 0, 2.0},
    {"write-record", fmRTU, "short",
     "Получен ответ неверного размера при записи блока (адрес 1, длина 1)", 8.9, 12.5},
    {"write-record", fmRTU, "late:4500",
     "Нет ответа от устройства при записи блока (адрес 1, длина 1)", 2.9, 5.5},
    {"write-record", fmRTU, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0, 2.0},
    {"write-record", fmRTU, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0,
     2.0},
    {"write-record", fmRTU, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0, 2.0},
    {"write-record", fmRTU, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {"write-record", fmRTU, "badecho", "Неверный ответ при записи блока (адрес 1, длина 1)", 0,
     2.0},
    {"read-params", fmASCII, "silent",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {"read-params", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {"read-params", fmASCII, "short",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {"read-params", fmASCII, "late:4500",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {"read-params", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {"read-params", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0,
     2.0},
    {"read-params", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0,
     2.0},
    {"read-params", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {"read-params", fmASCII, "badecho", "", 0, 2.0},
    {"read-params", fmRTU, "silent",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {"read-params", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {"read-params", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 0, длина 20)", 8.9, 12.5},
    {"read-params", fmRTU, "late:4500",
     "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {"read-params", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {"read-params", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0,
     2.0},
    {"read-params", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0, 2.0},
    {"read-params", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {"read-params", fmRTU, "badecho", "", 0, 2.0},
    {"write-params", fmASCII, "silent",
     "Нет ответа от устройства при записи блока (адрес 0, длина 4)", 2.9, 5.5},
    {"write-params", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 4)", 0, 2.0},
    {"write-params", fmASCII, "short",
     "Нет ответа от устройства при записи блока (адрес 0, длина 4)", 2.9, 5.5},
    {"write-params", fmASCII, "late:4500",
     "Нет ответа от устройства при записи блока (адрес 0, длина 4)", 2.9, 5.5},
    {"write-params", fmASCII, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0,
     2.0},
    {"write-params", fmASCII, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0,
     2.0},
    {"write-params", fmASCII, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0,
     2.0},
    {"write-params", fmASCII, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {"write-params", fmASCII, "badecho", "Неверный ответ при записи блока (адрес 0, длина 4)", 0,
     2.0},
    {"write-params", fmRTU, "silent",
     "Нет ответа от устройства при записи блока (адрес 0, длина 4)", 2.9, 5.5},
    {"write-params", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 4)", 0, 2.0},
    {"write-params", fmRTU, "short",
     "Получен ответ неверного размера при записи блока (адрес 0, длина 4)", 8.9, 12.5},
    {"write-params", fmRTU, "late:4500",
     "Нет ответа от устройства при записи блока (адрес 0, длина 4)", 2.9, 5.5},
    {"write-params", fmRTU, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0, 2.0},
    {"write-params", fmRTU, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0,
     2.0},
    {"write-params", fmRTU, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0, 2.0},
    {"write-params", fmRTU, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {"write-params", fmRTU, "badecho", "Неверный ответ при записи блока (адрес 0, длина 4)", 0,
     2.0},
    {"ft12", fmFT12, "silent", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "badcrc", "Ошибка CRC в ответе на запрос FT1.2", 0, 2.0},
    {"ft12", fmFT12, "short", "Получен ответ неверного размера на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "late:4500", "", 4.4, 8.0},
    {"ft12", fmFT12, "exception:1", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "exception:2", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "exception:3", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "exception:4", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5},
    {"ft12", fmFT12, "badecho", "", 0, 2.0},
    {"read-holding", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-holding", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read-holding", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-holding", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-holding", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-holding", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"read-holding", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-holding", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-input", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-input", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read-input", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"read-input", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-input", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-input", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read-input", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-input", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {"write", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"write", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"write", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"write", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"diag", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"diag", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {"diag", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"diag", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"diag", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"diag", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {"diag", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"diag", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-record", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-record", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read-record", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-record", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-record", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-record", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"read-record", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-record", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write-record", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write-record", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"write-record", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write-record", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write-record", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write-record", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"write-record", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write-record", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-params", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-params", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read-params", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-params", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read-params", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read-params", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"read-params", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read-params", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write-params", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write-params", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"write-params", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write-params", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write-params", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write-params", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"write-params", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write-params", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"ft12", fmFT12, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"ft12", fmFT12, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {"ft12", fmFT12, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"ft12", fmFT12, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
};

// Runs the whole table with worker threads that take rows from a common counter, then reports from
// the test's own thread. Most of a case is waiting for a time-out, so running them together
// shortens the test without much load.
TEST(TavrioFaults, EndWithTheirTextWithinTheirTime) {
    TTempFolder folder;
    // Both files are complete before the first worker starts. The workers then share the folder,
    // and each simulator is given this file as its start memory.
    WriteHexFile(folder.Path() + "/start.hex", Bytes({0x11, 0x22, 0x33, 0x44, 0x55}));
    { std::ofstream(folder.Path() + "/write.hex") << ":04000000AABBCCDDEE\r\n:00000001FF\r\n"; }
    // The number of cases, and so of programs and far ends, that are under way at one time.
    constexpr size_t Workers = 16;
    // Not changed after this line, so the workers may read it without a lock.
    const std::vector<TTavrioCase> cases =
        WithEchoAndTwice(std::begin(TavrioCases), std::end(TavrioCases), [](const auto& c) {
            // The name is turned into a std::string so that keys are compared by their text. Bare
            // pointers would be compared by address, and equal literals are not bound to share
            // one.
            return std::pair(std::string(c.Operation), c.Framing);
        });
    // Sized beforehand, one slot per case. Workers write different slots and the vector does not
    // grow under them, so no lock is needed.
    std::vector<std::string> problems(cases.size());
    // Hands out the row numbers. The increment is atomic, so no two workers get the same row.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < Workers; ++w)
        workers.emplace_back([&] {
            // Taking the number and testing it are one step: each worker ends on the first number
            // past the table. With 16 workers the counter finishes 16 above the number of cases,
            // which does no harm.
            for (size_t i; (i = next++) < cases.size();)
                problems[i] = Guarded([&] { return RunTavrioCase(cases[i], folder.Path()); });
        });
    // The join makes the results written by the workers visible here, and it must come before the
    // vectors and the folder they refer to are destroyed.
    for (auto& w : workers)
        w.join();
    // Failures are reported here and not in the workers, so they come in the order of the table,
    // each with its operation, framing and fault.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ("", problems[i])
            << cases[i].Operation << " " << (cases[i].Framing == fmASCII ? "ASCII " : "")
            << cases[i].Fault;
}

// ---- the requests of the calibration, coefficient and ADC capture dialogs ----

struct TDialogCase {
    // The name also chooses the route in RunDialogCase: "measurements", "cut" and "read cut" go to
    // RunMeasureRequest and the others to RunDialogRequest.
    const char* Operation;
    // FT1.2 occurs only with the measurement and cut requests, as the target of the others carries
    // no more than an ASCII flag.
    TFraming Framing;
    // A plain pointer, so its text must outlive the row. In the tables it is a literal, and in the
    // rows of MeasureCases it may point into the static store kept there.
    const char* Fault;
    // Compared with the text of the exception that the request raised, without the newline that
    // tavrio adds to its output.
    const char* Error; // "" when the request succeeds
    // Seconds from before the device is opened until the request has returned or raised, both
    // bounds allowed.
    double MinSeconds, MaxSeconds;
};

// The requests report failure by an exception, so nothing is returned, and values that were read
// are dropped. The arguments fix the blocks named in the table: calibrating with 1 writes at
// address 10, ratio 0 is read at 4, ratio 1 is written at 6 and a sample is read at 99.
void RunDialogRequest(const std::string& op, const TRegisterTarget& target) {
    if (op == "calibrate")
        WriteCalibration(target, 1, 230.0f);
    else if (op == "read ratio")
        ReadRatio(target, 0);
    else if (op == "write ratio")
        WriteRatio(target, 1, 20.0f);
    else if (op == "capture")
        SwitchADCCapture(target, 0, true);
    else
        ReadADCSample(target);
}

// One exchange of the dialogs over the case's framing: the measurement record, the cut trigger or
// the cut read.
void RunMeasureRequest(const std::string& op, TIODevice& device, TFraming framing) {
    // The two flags exclude each other, since a case has one framing. When both are false the link
    // speaks RTU.
    const TMeasureLink link{device, 1, framing == fmFT12, framing == fmASCII, 20};
    // Starts zeroed and is not examined afterwards: these cases ask whether the request ended as
    // it should, not what it read.
    TMeasurementRecord record{};
    // The last branch takes "read cut". RunDialogCase calls this function for the three names
    // handled here and for no others.
    if (op == "measurements")
        ReadMeasurements(link, record);
    else if (op == "cut")
        TriggerCut(link, 1);
    else
        ReadCut(link, record);
}

// Opens a device to a far end of the case's own and runs the request; returns what went wrong.
std::string RunDialogCase(const TDialogCase& c, const std::string& folder) {
    // The device is declared after both far ends and is therefore destroyed before them, so the
    // client closes its side while the simulator or peer still exists.
    std::unique_ptr<TDevSimProcess> sim;
    std::unique_ptr<TLinePeer> peer;
    std::unique_ptr<TIODevice> device;
    const TLine line = LineOf(c.Fault);
    // The hang-up is the one fault that needs a serial device. The simulator and the other line
    // faults are reached over TCP.
    if (line == lnHangup) {
        peer = std::make_unique<TLinePeer>(line);
        auto serial = std::make_unique<TIOSerial>();
        // The path of the pseudo-terminal is used directly as the port name, with no COM number in
        // between.
        serial->SetPortName(peer->Address);
        device = std::move(serial);
    } else {
        std::string port;
        // Both kinds of TCP far end give their port as decimal text, so the socket below is set up
        // alike for them.
        if (line == lnSim) {
            std::vector<std::string> options{"--tcp", "0", "--hex", folder + "/start.hex"};
            for (const std::string& a : SimFaultArgs(c.Fault))
                options.push_back(a);
            sim = std::make_unique<TDevSimProcess>(options);
            port = sim->FirstLine;
        } else {
            peer = std::make_unique<TLinePeer>(line);
            port = peer->Address;
        }
        auto socket = std::make_unique<TIOSocketTCP>();
        socket->SetHost("127.0.0.1");
        // Raises an exception if the far end gave no number. That is outside the try block below,
        // so Guarded reports it as "raised: ..." and it is not mistaken for an answer of the
        // request.
        socket->SetPort(std::stoi(port));
        device = std::move(socket);
    }
    std::string error;
    // The clock starts after the far end is up, so the time a simulator takes to start does not
    // count against the bounds.
    auto start = std::chrono::steady_clock::now();
    try {
        // Opened inside the try block, so that a refused connection is gathered as the case's
        // error like a failure of the request itself.
        device->Open();
        // A std::string, so that the comparisons below are by text and not by address.
        const std::string op = c.Operation;
        if (op == "measurements" || op == "cut" || op == "read cut")
            RunMeasureRequest(op, *device, c.Framing);
        else
            RunDialogRequest(op, {*device, 1, c.Framing == fmASCII});
    } catch (const std::exception& e) {
        // When nothing is raised the error stays empty, which is what the rows that succeed
        // expect.
        error = e.what();
    }
    // Read before the results are judged and before the device is destroyed, so closing it is not
    // part of the measured time.
    const double seconds = SecondsSince(start);
    std::string problems;
    // The whole text must match, line breaks included, as in the system errors with "\r\n" between
    // the code and its description.
    if (error != c.Error)
        problems += "\"" + error + "\" instead of \"" + c.Error + "\"; ";
    if (seconds < c.MinSeconds || seconds > c.MaxSeconds)
        problems +=
            Format("%.2f s, not within %.1f..%.1f s; ", seconds, c.MinSeconds, c.MaxSeconds);
    return problems;
}

// The dialogs' requests are plain Modbus exchanges of three attempts. The capture switch is a
// diagnostic request, whose echo an exception reply does not match in length.
const TDialogCase DialogCases[] = {
    {"calibrate", fmRTU, "silent", "Нет ответа от устройства при записи блока (адрес 10, длина 2)",
     8.9, 12.5},
    {"calibrate", fmRTU, "badcrc", "Ошибка CRC при записи блока (адрес 10, длина 2)", 0, 2.0},
    {"calibrate", fmRTU, "short",
     "Получен ответ неверного размера при записи блока (адрес 10, длина 2)", 8.9, 12.5},
    {"calibrate", fmRTU, "late:4500", "", 4.4, 8.0},
    {"calibrate", fmRTU, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"calibrate", fmRTU, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"calibrate", fmRTU, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"calibrate", fmRTU, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"calibrate", fmRTU, "badecho", "Неверный ответ CRC при записи блока (адрес 10, длина 2)", 0,
     2.0},
    {"calibrate", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"calibrate", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"calibrate", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"calibrate", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"calibrate", fmASCII, "silent",
     "Нет ответа от устройства при записи блока (адрес 10, длина 2)", 8.9, 12.5},
    {"calibrate", fmASCII, "badcrc", "Ошибка CRC при записи блока (адрес 10, длина 2)", 0, 2.0},
    {"calibrate", fmASCII, "short", "Нет ответа от устройства при записи блока (адрес 10, длина 2)",
     8.9, 12.5},
    {"calibrate", fmASCII, "late:4500", "", 4.4, 8.0},
    {"calibrate", fmASCII, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"calibrate", fmASCII, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"calibrate", fmASCII, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"calibrate", fmASCII, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"calibrate", fmASCII, "badecho", "Неверный ответ CRC при записи блока (адрес 10, длина 2)", 0,
     2.0},
    {"calibrate", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"calibrate", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"calibrate", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"calibrate", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read ratio", fmRTU, "silent", "Нет ответа от устройства при чтении блока (адрес 4, длина 2)",
     8.9, 12.5},
    {"read ratio", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 4, длина 2)", 0, 2.0},
    {"read ratio", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read ratio", fmRTU, "late:4500", "", 4.4, 8.0},
    {"read ratio", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmRTU, "badecho", "", 0, 2.0},
    {"read ratio", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read ratio", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read ratio", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"read ratio", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"read ratio", fmASCII, "silent",
     "Нет ответа от устройства при чтении блока (адрес 4, длина 2)", 8.9, 12.5},
    {"read ratio", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 4, длина 2)", 0, 2.0},
    {"read ratio", fmASCII, "short", "Нет ответа от устройства при чтении блока (адрес 4, длина 2)",
     8.9, 12.5},
    {"read ratio", fmASCII, "late:4500", "", 4.4, 8.0},
    {"read ratio", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"read ratio", fmASCII, "badecho", "", 0, 2.0},
    {"read ratio", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"read ratio", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"read ratio", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"read ratio", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write ratio", fmRTU, "silent", "Нет ответа от устройства при записи блока (адрес 6, длина 2)",
     8.9, 12.5},
    {"write ratio", fmRTU, "badcrc", "Ошибка CRC при записи блока (адрес 6, длина 2)", 0, 2.0},
    {"write ratio", fmRTU, "short",
     "Получен ответ неверного размера при записи блока (адрес 6, длина 2)", 8.9, 12.5},
    {"write ratio", fmRTU, "late:4500", "", 4.4, 8.0},
    {"write ratio", fmRTU, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"write ratio", fmRTU, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"write ratio", fmRTU, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"write ratio", fmRTU, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"write ratio", fmRTU, "badecho", "Неверный ответ CRC при записи блока (адрес 6, длина 2)", 0,
     2.0},
    {"write ratio", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write ratio", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"write ratio", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write ratio", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"write ratio", fmASCII, "silent",
     "Нет ответа от устройства при записи блока (адрес 6, длина 2)", 8.9, 12.5},
    {"write ratio", fmASCII, "badcrc", "Ошибка CRC при записи блока (адрес 6, длина 2)", 0, 2.0},
    {"write ratio", fmASCII, "short",
     "Нет ответа от устройства при записи блока (адрес 6, длина 2)", 8.9, 12.5},
    {"write ratio", fmASCII, "late:4500", "", 4.4, 8.0},
    {"write ratio", fmASCII, "exception:1", "Ошибка 1 при записи MODBUS", 0, 2.0},
    {"write ratio", fmASCII, "exception:2", "Ошибка 2 при записи MODBUS", 0, 2.0},
    {"write ratio", fmASCII, "exception:3", "Ошибка 3 при записи MODBUS", 0, 2.0},
    {"write ratio", fmASCII, "exception:4", "Ошибка 4 при записи MODBUS", 0, 2.0},
    {"write ratio", fmASCII, "badecho", "Неверный ответ CRC при записи блока (адрес 6, длина 2)", 0,
     2.0},
    {"write ratio", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"write ratio", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).",
     0, 2.0},
    {"write ratio", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0,
     2.0},
    {"write ratio", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"capture", fmRTU, "silent",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmRTU, "badcrc",
     "Ошибка CRC в ответе на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmRTU, "short",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmRTU, "late:4500",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmRTU, "exception:1",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmRTU, "exception:2",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmRTU, "exception:3",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmRTU, "exception:4",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmRTU, "badecho", "Неверный ответ на функцию диагностики (функция 8, подфункция 2)",
     0, 2.0},
    {"capture", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"capture", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"capture", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"capture", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"capture", fmASCII, "silent",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmASCII, "badcrc",
     "Ошибка CRC в ответе на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "short",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmASCII, "late:4500",
     "Нет ответа от устройства на функцию диагностики (функция 8, подфункция 2)", 2.9, 5.5},
    {"capture", fmASCII, "exception:1",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "exception:2",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "exception:3",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "exception:4",
     "Получен ответ неверного размера на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "badecho",
     "Неверный ответ на функцию диагностики (функция 8, подфункция 2)", 0, 2.0},
    {"capture", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"capture", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"capture", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"capture", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"sample", fmRTU, "silent", "Нет ответа от устройства при чтении блока (адрес 99, длина 1)",
     8.9, 12.5},
    {"sample", fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 99, длина 1)", 0, 2.0},
    {"sample", fmRTU, "short",
     "Получен ответ неверного размера при чтении блока (адрес 99, длина 1)", 8.9, 12.5},
    {"sample", fmRTU, "late:4500", "", 4.4, 8.0},
    {"sample", fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"sample", fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"sample", fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"sample", fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"sample", fmRTU, "badecho", "", 0, 2.0},
    {"sample", fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"sample", fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {"sample", fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"sample", fmRTU, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
    {"sample", fmASCII, "silent", "Нет ответа от устройства при чтении блока (адрес 99, длина 1)",
     8.9, 12.5},
    {"sample", fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 99, длина 1)", 0, 2.0},
    {"sample", fmASCII, "short", "Нет ответа от устройства при чтении блока (адрес 99, длина 1)",
     8.9, 12.5},
    {"sample", fmASCII, "late:4500", "", 4.4, 8.0},
    {"sample", fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS", 0, 2.0},
    {"sample", fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS", 0, 2.0},
    {"sample", fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS", 0, 2.0},
    {"sample", fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS", 0, 2.0},
    {"sample", fmASCII, "badecho", "", 0, 2.0},
    {"sample", fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {"sample", fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0,
     2.0},
    {"sample", fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {"sample", fmASCII, "refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0},
};

// ---- the requests of the measurements and cuts dialogs ----

// The rows of one operation in one framing: the Modbus texts name the operation's block, FT1.2
// has its own, and a device that answers an exception over FT1.2 says nothing.
std::vector<TDialogCase> MeasureCases(const char* op, TFraming framing, bool write,
                                      const char* block) {
    // A deque does not move its elements when it grows at the end, so pointers from c_str stay
    // good. In a vector, growth would move the strings, and short ones keep their characters
    // inside the object. It is static because the rows outlive the call, and it needs no lock
    // because the test builds the rows before it starts its workers.
    static std::deque<std::string> texts; // the rows point into it
    // Stores the text for good and returns a pointer to it. A text made by joining or by Format
    // must pass through here, or its row would point at a temporary string that is gone.
    auto text = [](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
    // Chooses the wording of the Modbus texts: with a write the silent row reads "Нет ответа от
    // устройства при записи блока ...", with a read it has "при чтении".
    const std::string kind = write ? "при записи" : "при чтении";
    std::vector<TDialogCase> rows;
    // Literals may be given as they are. The operation's name is kept as a pointer too, so the
    // caller must pass one that lasts, as AllMeasureCases does.
    auto add = [&](const char* fault, const char* error, double low, double high) {
        rows.push_back({op, framing, fault, error, low, high});
    };
    // These texts name neither a block nor a direction, so they are literals and block and write
    // go unused in this branch.
    if (framing == fmFT12) {
        add("silent", "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5);
        add("badcrc", "Ошибка CRC в ответе на запрос FT1.2", 0, 2.0);
        add("short", "Получен ответ неверного размера на запрос FT1.2", 8.9, 12.5);
        add("late:4500", "", 4.4, 8.0);
        // The exception reads as silence, so the request goes through its three attempts and takes
        // as long as with a silent device. Over Modbus the same fault ends within 2 s.
        for (const char* e : {"exception:1", "exception:2", "exception:3", "exception:4"})
            add(e, "Нет ответа от устройства на запрос FT1.2", 8.9, 12.5);
        // The same for reads and for the cut trigger, unlike over Modbus, where a changed echo
        // fails a write.
        add("badecho", "", 0, 2.0);
    } else {
        // For the measurements over RTU this gives "Нет ответа от устройства при чтении блока
        // (адрес 0, длина 46)". The time is that of three attempts.
        add("silent", text("Нет ответа от устройства " + kind + " блока " + block), 8.9, 12.5);
        add("badcrc", text("Ошибка CRC " + kind + " блока " + block), 0, 2.0);
        // A reply cut short counts as no reply in ASCII and as one of the wrong size in RTU.
        // Either way the attempts are used up, so the time is the same.
        add("short",
            text(framing == fmASCII
                     ? "Нет ответа от устройства " + kind + " блока " + block
                     : "Получен ответ неверного размера " + kind + " блока " + block),
            8.9, 12.5);
        add("late:4500", "", 4.4, 8.0);
        // The text carries the code and the direction but no block, for example "Ошибка 2 при
        // записи MODBUS". The fault's name is made by Format too and so has to be stored as well.
        for (int code = 1; code <= 4; ++code)
            add(text(Format("exception:%d", code)),
                text(Format("Ошибка %d ", code) + kind + " MODBUS"), 0, 2.0);
        // A read cannot tell a changed data byte under a good check from true data and succeeds. A
        // write compares the reply with what it sent and fails.
        add("badecho",
            write ? text("Неверный ответ CRC при записи блока " + std::string(block)) : "", 0, 2.0);
    }
    // These four are the same for each operation and framing, because the line ends before any
    // reply and the system's or the socket's text is what the request passes on.
    add("hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0);
    add("close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0);
    add("reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0);
    add("refused", "System Error.  Code: 111.\r\nConnection refused", 0, 2.0);
    // Thirteen rows in either branch: nine for what the device does and four for the line.
    return rows;
}

// ASCII reads the record a value at a time and the cut a register at a time: their first block
// is what a fault stops.
std::vector<TDialogCase> AllMeasureCases() {
    // What differs between the three requests. The rest of their rows follows from the framing in
    // MeasureCases.
    struct TOp {
        // Kept in the rows as a pointer, so it has to be a literal or something else that lasts.
        const char* Name;
        // Picks the wording of the errors and whether a changed echo is one. Of the three requests
        // the cut trigger is the one that writes.
        bool Write;
        const char* Block;      // RTU
        const char* AsciiBlock; // ASCII
    };
    // With a silent device the measurements fail on 46 registers at once in RTU but on the first 2
    // in ASCII, and the cut on 45 against 1. The trigger writes one register either way, so its
    // two blocks are equal.
    const TOp ops[] = {{"measurements", false, "(адрес 0, длина 46)", "(адрес 0, длина 2)"},
                       {"cut", true, "(адрес 0, длина 1)", "(адрес 0, длина 1)"},
                       {"read cut", false, "(адрес 100, длина 45)", "(адрес 100, длина 1)"}};
    std::vector<TDialogCase> all;
    // Three framings of three operations at thirteen rows each make 117 cases.
    for (TFraming framing : {fmRTU, fmASCII, fmFT12})
        for (const TOp& op : ops) {
            // FT1.2 is handed the RTU block as well, which has no effect since its texts name
            // none.
            std::vector<TDialogCase> rows = MeasureCases(
                op.Name, framing, op.Write, framing == fmASCII ? op.AsciiBlock : op.Block);
            all.insert(all.end(), rows.begin(), rows.end());
        }
    return all;
}

// Joins the fixed table of the dialogs with the generated rows of the measurements and cuts and
// runs them as the tavrio test does. The requests run inside this process, not in a program of
// their own, so threads left behind can be counted too.
TEST(DialogRequestFaults, EndWithTheirTextWithinTheirTime) {
    TTempFolder folder;
    // Written before the workers start, since each simulator is given this file.
    WriteHexFile(folder.Path() + "/start.hex", Bytes({0x11, 0x22, 0x33, 0x44, 0x55}));
    // Taken before the first worker exists, so that the count after the joins can be compared with
    // it.
    const int threads = ThreadCount();
    constexpr size_t Workers = 16;
    const std::vector<TDialogCase> measure = AllMeasureCases();
    // Five operations in two framings are ten keys, so the fixed table grows by 20 rows.
    std::vector<TDialogCase> cases =
        WithEchoAndTwice(std::begin(DialogCases), std::end(DialogCases), [](const auto& c) {
            return std::pair(std::string(c.Operation), c.Framing);
        });
    // The template takes a pair of pointers, hence data and data plus size for a vector. Nine keys
    // add 18 rows to the 117.
    const std::vector<TDialogCase> measureRows =
        WithEchoAndTwice(measure.data(), measure.data() + measure.size(), [](const auto& c) {
            return std::pair(std::string(c.Operation), c.Framing);
        });
    // The two lists can be extended separately and then joined because they share no operation, so
    // no key gets its added rows twice.
    cases.insert(cases.end(), measureRows.begin(), measureRows.end());
    // Made after the lists are joined, since it needs a slot for each case of both.
    std::vector<std::string> problems(cases.size());
    // Shared by the workers, which take the next row from it as soon as they are done with one, so
    // a slow case holds up nobody else.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < Workers; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();)
                problems[i] = Guarded([&] { return RunDialogCase(cases[i], folder.Path()); });
        });
    // Must precede both the reading of the results and the count of threads below, where workers
    // still running would be counted.
    for (auto& w : workers)
        w.join();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ("", problems[i]) << cases[i].Operation << " "
                                   << (cases[i].Framing == fmASCII  ? "ASCII "
                                       : cases[i].Framing == fmFT12 ? "FT1.2 "
                                                                    : "")
                                   << cases[i].Fault;
    // The workers are joined, and the peers joined their own threads when their cases ended. A
    // higher number would mean that a device kept a thread after it was destroyed.
    EXPECT_EQ(threads, ThreadCount());
}

// ---- the plug-in ----

class TNoQuestionsUI : public TOperationUI {
public:
    // Agrees to the write, so that the cases with code 2 reach the device without a user.
    bool ConfirmWrite(const std::string&) override { return true; }
    // Changes nothing and reports no acceptance. The devices of these cases come from the list
    // file that the test writes.
    bool EditDevices(TDeviceEntries&, const std::string&) override { return false; }
    // Does nothing: the cases use codes 1 and 2, the reading and writing of the parameters.
    void RunDialog(int, const TMemoryBlockList*, const std::string&) override {}
};

// One operation of the plug-in against one fault. The fields from Fault on bear the names of the
// other case types, as WithEchoAndTwice requires.
struct TPluginCase {
    // Passed on to InvokeOperation as it is.
    int Code; // 1 read, 2 write the parameters
    // RTU or ASCII in this table. ASCII becomes an option at the end of the device's line in the
    // list file.
    TFraming Framing;
    const char* Fault;
    // Records add a description to an exception, as in "Ошибка 2 при чтении MODBUS: неверный адрес
    // данных", which the register requests of the dialogs do not.
    const char* Error; // "" when the operation succeeds
    double MinSeconds, MaxSeconds;
};

// GoogleTest finds this by the namespace of the type and uses it to show the parameter, for
// example "write ASCII late:4500". Without it a failure would show the bytes of the structure.
void PrintTo(const TPluginCase& c, std::ostream* out) {
    *out << (c.Code == 1 ? "read " : "write ") << (c.Framing == fmASCII ? "ASCII " : "RTU ")
         << c.Fault;
}

// Unlike the two tests above, these cases run one after another: the path of the device list, the
// port directory in the environment and ActiveDevice belong to the whole process, so two cases at
// once would disturb each other.
class PluginFaults : public TPluginFolderTest, public ::testing::WithParamInterface<TPluginCase> {
protected:
    void SetUp() override {
        // The base comes first because the lines below build their paths from Folder. TearDown
        // goes the other way and calls it last.
        TPluginFolderTest::SetUp();
        DeviceListPath = Folder + "/TAVR.dvs";
        // Makes the plug-in look for its serial ports in the test's folder, where the hang-up case
        // puts a link named COM9.
        setenv("TAVR_PORT_DIR", Folder.c_str(), 1);
        // The simulator's memory of 64 bytes reaches beyond the 20 that the operations touch.
        WriteParamHex(Folder + "/memory.hex", CountingBytes(64));
        // One block of 20 bytes from address 0. The error texts of the plug-in's table name it as
        // "(адрес 0, длина 20)", so both must change together.
        Input.Add(new TMemoryBlock(0, 20));
    }
    void TearDown() override {
        // The result is handed out through a pointer and belongs to the test. After a failed
        // operation it is null, and deleting null does nothing.
        delete Out;
        // The variable and the path outlive the fixture, so they are cleared to keep the next
        // tests of this program from using this folder.
        unsetenv("TAVR_PORT_DIR");
        DeviceListPath.clear();
        TPluginFolderTest::TearDown();
    }

    TMemoryBlockList Input{true};
    // Starts as null so that the test can tell that a failed operation has handed out nothing.
    TMemoryBlockList* Out = nullptr;
    TNoQuestionsUI UI;
};

// Writes a device list that points at the case's far end, invokes the operation and checks its
// text, its time and what it leaves behind.
TEST_P(PluginFaults, EndWithTheirTextWithinTheirTime) {
    const TPluginCase& c = GetParam();
    // Counted before the far end is made, because a peer brings a thread of its own.
    const int threads = ThreadCount();
    // Added to whichever device line is written below. Without it the line speaks RTU.
    const std::string ascii = c.Framing == fmASCII ? ";ASCII=TRUE" : "";
    std::unique_ptr<TDevSimProcess> sim;
    std::unique_ptr<TLinePeer> peer;
    const TLine line = LineOf(c.Fault);
    if (line == lnSim) {
        // Again a simulator of the case's own, here with the 64 bytes that SetUp wrote as its
        // memory.
        std::vector<std::string> options{"--tcp", "0", "--hex", Folder + "/memory.hex"};
        for (const std::string& a : SimFaultArgs(c.Fault))
            options.push_back(a);
        sim = std::make_unique<TDevSimProcess>(options);
        // The list has to be written after the far end is up, as it contains the port.
        WriteFile(DeviceListPath,
                  "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + sim->FirstLine + ";Address=1" + ascii);
    } else if (line == lnHangup) {
        peer = std::make_unique<TLinePeer>(line);
        // The device list knows serial ports by number, so the pseudo-terminal is given the name
        // that number 9 leads to in TAVR_PORT_DIR. Creating the link raises an exception if the
        // name is already taken, so the folder must not hold a COM9 yet.
        std::filesystem::create_symlink(peer->Address, Folder + "/COM9");
        WriteFile(DeviceListPath, "ioType=iotSerial;SerialComNumber=9;Address=1" + ascii);
    } else {
        // The remaining faults, "close", "reset" and "refused", differ inside the peer and look
        // alike from the device list.
        peer = std::make_unique<TLinePeer>(line);
        WriteFile(DeviceListPath,
                  "ioType=iotTCP;TCPIP=127.0.0.1;TCPPort=" + peer->Address + ";Address=1" + ascii);
    }
    std::string error;
    // Started after the far end and the list are ready, so the bounds cover the operation alone.
    auto start = std::chrono::steady_clock::now();
    try {
        // Opening the device is part of this call, so a refused connection arrives in the catch
        // below like any other failure.
        InvokeOperation(c.Code, 0, "TAVR", &Input, &Out, NoStatusWindow, UI);
    } catch (const std::exception& e) {
        error = e.what();
    }
    const double seconds = SecondsSince(start);
    EXPECT_EQ(c.Error, error);
    // Both ends count as in the other tables. For a silent device 2.9 to 5.5 means that a record
    // is asked for once and not three times.
    EXPECT_GE(seconds, c.MinSeconds);
    EXPECT_LE(seconds, c.MaxSeconds);
    // Checked after success and failure alike: the operation must not leave its device behind as
    // the active one when it ends by an exception.
    EXPECT_EQ(nullptr, ActiveDevice);
    // Nothing is demanded of the result of an operation that succeeds, as these cases are about
    // how faults end.
    if (*c.Error) {
        EXPECT_EQ(nullptr, Out);
    }
    // The peer's thread is joined here, before the count. While a closing or resetting peer lives,
    // its thread waits for further connections and would be counted as left behind.
    peer.reset();
    EXPECT_EQ(threads, ThreadCount());
}

// The plug-in reads and writes the parameter area in records; a refused connection ends its
// non-blocking connect at once.
const TPluginCase PluginCases[] = {
    {1, fmRTU, "silent", "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9, 5.5},
    {1, fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {1, fmRTU, "short", "Получен ответ неверного размера при чтении блока (адрес 0, длина 20)", 8.9,
     12.5},
    {1, fmRTU, "late:4500", "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9,
     5.5},
    {1, fmRTU, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {1, fmRTU, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0, 2.0},
    {1, fmRTU, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0, 2.0},
    {1, fmRTU, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {1, fmRTU, "badecho", "", 0, 2.0},
    {1, fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {1, fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {1, fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {1, fmRTU, "refused", "Асинхронное соединение не установлено", 0, 2.0},
    {1, fmASCII, "silent", "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9,
     5.5},
    {1, fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {1, fmASCII, "short", "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9,
     5.5},
    {1, fmASCII, "late:4500", "Нет ответа от устройства при чтении блока (адрес 0, длина 20)", 2.9,
     5.5},
    {1, fmASCII, "exception:1", "Ошибка 1 при чтении MODBUS: неверная функция", 0, 2.0},
    {1, fmASCII, "exception:2", "Ошибка 2 при чтении MODBUS: неверный адрес данных", 0, 2.0},
    {1, fmASCII, "exception:3", "Ошибка 3 при чтении MODBUS: неверное значение", 0, 2.0},
    {1, fmASCII, "exception:4", "Ошибка 4 при чтении MODBUS: сбой устройства", 0, 2.0},
    {1, fmASCII, "badecho", "", 0, 2.0},
    {1, fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {1, fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {1, fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {1, fmASCII, "refused", "Асинхронное соединение не установлено", 0, 2.0},
    {2, fmRTU, "silent", "Нет ответа от устройства при записи блока (адрес 0, длина 20)", 2.9, 5.5},
    {2, fmRTU, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {2, fmRTU, "short", "Получен ответ неверного размера при записи блока (адрес 0, длина 20)", 8.9,
     12.5},
    {2, fmRTU, "late:4500", "Нет ответа от устройства при записи блока (адрес 0, длина 20)", 2.9,
     5.5},
    {2, fmRTU, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0, 2.0},
    {2, fmRTU, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0, 2.0},
    {2, fmRTU, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0, 2.0},
    {2, fmRTU, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {2, fmRTU, "badecho", "Неверный ответ при записи блока (адрес 0, длина 20)", 0, 2.0},
    {2, fmRTU, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {2, fmRTU, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {2, fmRTU, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {2, fmRTU, "refused", "Асинхронное соединение не установлено", 0, 2.0},
    {2, fmASCII, "silent", "Нет ответа от устройства при записи блока (адрес 0, длина 20)", 2.9,
     5.5},
    {2, fmASCII, "badcrc", "Ошибка CRC при чтении блока (адрес 0, длина 20)", 0, 2.0},
    {2, fmASCII, "short", "Нет ответа от устройства при записи блока (адрес 0, длина 20)", 2.9,
     5.5},
    {2, fmASCII, "late:4500", "Нет ответа от устройства при записи блока (адрес 0, длина 20)", 2.9,
     5.5},
    {2, fmASCII, "exception:1", "Ошибка 1 при записи MODBUS: неверная функция", 0, 2.0},
    {2, fmASCII, "exception:2", "Ошибка 2 при записи MODBUS: неверный адрес данных", 0, 2.0},
    {2, fmASCII, "exception:3", "Ошибка 3 при записи MODBUS: неверное значение", 0, 2.0},
    {2, fmASCII, "exception:4", "Ошибка 4 при записи MODBUS: сбой устройства", 0, 2.0},
    {2, fmASCII, "badecho", "Неверный ответ при записи блока (адрес 0, длина 20)", 0, 2.0},
    {2, fmASCII, "hangup", "System Error.  Code: 5.\r\nInput/output error", 0, 2.0},
    {2, fmASCII, "close", "Соединение разорвано другой стороной (Closed Gracefully).", 0, 2.0},
    {2, fmASCII, "reset", "System Error.  Code: 104.\r\nConnection reset by peer", 0, 2.0},
    {2, fmASCII, "refused", "Асинхронное соединение не установлено", 0, 2.0},
};

// The key is the code and the framing, both compared as numbers, so no text is needed as in the
// other tables. The 52 rows have four such keys and grow by eight to 60 tests, each with a fixture
// of its own.
INSTANTIATE_TEST_SUITE_P(Matrix, PluginFaults,
                         ::testing::ValuesIn(WithEchoAndTwice(
                             std::begin(PluginCases), std::end(PluginCases),
                             [](const auto& c) { return std::pair(c.Code, c.Framing); })));

} // namespace
