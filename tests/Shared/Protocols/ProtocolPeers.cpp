/*
 * Supplies the far side of a connection for protocol tests: a device with scripted replies held in
 * memory, or a simulator child process reached over a pseudo-terminal or TCP. The scripted device
 * moves one reply to its input per Write, and Read drains that input. TDevSim starts the process
 * in its constructor, takes the address from the first line it prints, and Connect opens a device
 * on that address.
 */
#include "ProtocolPeers.h"

#include "io/IOSerial.h"
#include "io/IOSocketTCP.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Keeps the low byte of a value: 256 becomes 0 and -1 becomes 255.
TBytes Bytes(std::initializer_list<int> values) {
    TBytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

TBytes Text(const std::string& text) {
    return TBytes(text.begin(), text.end());
}

TTempFolder::TTempFolder() {
    char pattern[] = "/tmp/protocols-test-XXXXXX";
    FPath = ::mkdtemp(pattern);
    FPrevious = std::filesystem::current_path().string();
    std::filesystem::current_path(FPath);
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // Leaves the folder before deleting it. Errors go into the error code because a destructor
    // must not throw.
    std::filesystem::current_path(FPrevious, ignored);
    std::filesystem::remove_all(FPath, ignored);
}

int TScriptedDevice::Read(void* Buffer, int Count) {
    ++Reads;
    ++ReadsSinceWrite;
    int n = 0;
    auto* bytes = static_cast<uint8_t*>(Buffer);
    // Does not wait: with 3 bytes queued and Count 8 it returns 3, and with an empty queue 0.
    while (n < Count && !FInput.empty()) {
        bytes[n++] = FInput.front();
        FInput.pop_front();
    }
    TIODevice::Read(Buffer, n);
    return n;
}

int TScriptedDevice::Write(const void* Buffer, int Count) {
    auto* bytes = static_cast<const uint8_t*>(Buffer);
    Written.emplace_back(bytes, bytes + Count);
    ReadsSinceWrite = 0;
    // A reply is appended behind input not yet read. A write with no reply left adds nothing,
    // which looks like a silent device.
    if (!FReplies.empty()) {
        FInput.insert(FInput.end(), FReplies.front().begin(), FReplies.front().end());
        FReplies.pop_front();
    }
    TIODevice::Write(Buffer, Count);
    return Count;
}

const char* LineName(TSimLine line) {
    return line == slPty ? "Pty" : "Tcp";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TDevSim::TDevSim(TSimLine line, const std::vector<std::string>& arguments) : FLine(line) {
    std::vector<std::string> options{"--log"};
    if (line == slTcp) {
        options.push_back("--tcp");
        // Port 0 lets the system pick a free port; Connect parses the number reported back.
        options.push_back("0");
    }
    options.insert(options.end(), arguments.begin(), arguments.end());
    char logPattern[] = "/tmp/devsim-log-XXXXXX";
    int logFd = ::mkstemp(logPattern);
    if (logFd >= 0)
        ::close(logFd);
    FLogPath = logPattern;
    try {
        FProcess = std::make_unique<TDevSimProcess>(options, DevSimProgram(), FLogPath);
    } catch (const std::runtime_error&) {
        // The log is read before its file is removed, and removed here because the destructor does
        // not run when a constructor throws.
        std::string log = Log();
        ::unlink(FLogPath.c_str());
        throw std::runtime_error("devsim did not start: " + log);
    }
    FAddress = FProcess->FirstLine;
}

TDevSim::~TDevSim() {
    FProcess.reset();
    ::unlink(FLogPath.c_str());
}

std::unique_ptr<TIODevice> TDevSim::Connect() const {
    if (FLine == slPty) {
        auto serial = std::make_unique<TIOSerial>();
        serial->SetPortName(FAddress);
        serial->Open();
        return serial;
    }
    auto socket = std::make_unique<TIOSocketTCP>();
    socket->SetHost("127.0.0.1");
    socket->SetPort(std::stoi(FAddress));
    socket->Open();
    return socket;
}

std::string TDevSim::Log() const {
    std::ifstream file(FLogPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteHexFile(const std::string& path, const TBytes& data) {
    std::ofstream file(path);
    for (size_t at = 0; at < data.size(); at += 16) {
        size_t n = std::min<size_t>(16, data.size() - at);
        // The checksum makes the bytes of a record add up to 0 modulo 256. For data 01 02 at
        // address 0 the sum is 2 + 0 + 1 + 2 = 5, so FB is written. The address field has four
        // digits, so data must fit in 64 KB.
        uint8_t sum = static_cast<uint8_t>(n + (at >> 8) + (at & 0xFF));
        char text[32];
        std::snprintf(text, sizeof text, ":%02zX%04zX00", n, at);
        file << text;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, "%02X", data[at + i]);
            file << text;
            sum += data[at + i];
        }
        std::snprintf(text, sizeof text, "%02X", static_cast<uint8_t>(-sum));
        file << text << "\r\n";
    }
    file << ":00000001FF\r\n";
}
