/*
 * Turns a command line into a TTavrioCommand and carries it out on a device. ParseTavrioCommand
 * reads the options, then the operation's name, and ParseOperation checks the remaining arguments
 * against the Shapes table. RunTavrioCommand opens the line, lets RunOperation choose the protocol
 * call by the same name, and closes the line again. RunOperation indexes the numbers without
 * checking them, so a command has to pass the parser before it is run. Parsing reports errors as
 * false with a text, whereas running reports them by exceptions.
 */
#include "tools/tavrio/TavrioCommand.h"

#include "Shared/Protocols/FT12.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Protocols/ParamsWrite.h"
#include "Shared/Units/MegaLoader.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/StrRoutines.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>

const char TavrioUsage[] =
    "Использование: tavrio (--port COMn|ПУТЬ [--rs485] | --tcp УЗЕЛ:ПОРТ [--modbus-tcp])\n"
    "                      [--address N] [--ascii] [--baud N] [--echo] [--timeout МС]\n"
    "                      [--no-read-back] ОПЕРАЦИЯ АРГУМЕНТЫ...\n"
    "               tavrio scan ...      поиск устройств на линии (tavrio scan --help)\n"
    "               tavrio provision ... один файл параметров во много устройств\n"
    "                                    (tavrio provision --help)\n"
    "               tavrio --help | --version\n"
    "Один обмен с устройством.\n"
    "  --port COMn|ПУТЬ                последовательный порт: имя COMn или путь устройства\n"
    "  --tcp УЗЕЛ:ПОРТ                 имя узла, адрес IPv4 или [адрес IPv6] и порт TCP\n"
    "  --modbus-tcp                    кадры Modbus TCP (заголовок MBAP, номер устройства -\n"
    "                                  --address)\n"
    "  --rs485                         порт в режиме RS-485 ядра (RTS на время передачи)\n"
    "  --address N                     адрес устройства (по умолчанию 1)\n"
    "  --ascii                         кадры Modbus ASCII (по умолчанию RTU)\n"
    "  --baud N                        скорость порта, бод (по умолчанию 57600)\n"
    "  --echo                          линия возвращает каждый запрос (полудуплексный RS-485)\n"
    "  --timeout МС                    сколько ждать соединения TCP (по умолчанию 1000)\n"
    "  --no-read-back                  write-params не читает область обратно для сравнения\n"
    "Операции:\n"
    "  read-holding НАЧАЛО ЧИСЛО       функция 3\n"
    "  read-input НАЧАЛО ЧИСЛО         функция 4\n"
    "  write НАЧАЛО ЗНАЧЕНИЕ...        функция 16; 16-битные значения, десятичные или 0x...\n"
    "  diag ПОДФУНКЦИЯ ЗНАЧЕНИЕ        функция 8\n"
    "  read-record АДРЕС ДЛИНА         функция 20, абсолютный режим, размер записи = ДЛИНА\n"
    "  write-record АДРЕС БАЙТ...      функция 21, абсолютный режим\n"
    "  read-params РАЗМЕР ФАЙЛ.hex     область параметров (блоками по 20) в файл параметров\n"
    "  write-params ФАЙЛ.hex           первый блок файла параметров в область параметров,\n"
    "                                  затем чтение обратно и сравнение байт за байтом\n"
    "  ft12 КОД АРГУМЕНТ               один запрос FT1.2; выводит 8 байт ответа\n";

namespace {

// Besides being the block size of read-params, this sets its largest area in Shapes: 10 * 20 = 200
// bytes.
constexpr int ParamsBlockSize = 20;

// The shape of each operation's arguments: how many numbers, their limits, and a file.
struct TOperationShape {
    const char* Name;
    int MinNumbers, MaxNumbers;
    // The lower limit of the first number is not in the table: ParseOperation uses 1 for an
    // operation with a file and 0 for the others.
    long FirstMax;         // limit of the first number
    long RestMin, RestMax; // limits of the others
    bool TakesFile;
};

// The counts include the first number, so "write" with 97 takes a start and up to 96 values, and
// "write-record" with 256 an address and up to 255 bytes. A new operation needs a row here and a
// branch in RunOperation, which does nothing for a name it does not know.
const TOperationShape Shapes[] = {
    {"read-holding", 2, 2, 65535, 1, 125, false},
    {"read-input", 2, 2, 65535, 1, 125, false},
    {"write", 2, 97, 65535, 0, 65535, false},
    {"diag", 2, 2, 65535, 0, 65535, false},
    {"read-record", 2, 2, 65535, 1, 255, false},
    {"write-record", 2, 256, 65535, 0, 255, false},
    {"read-params", 1, 1, 10 * ParamsBlockSize, 0, 0, true},
    {"write-params", 0, 0, 0, 0, 0, true},
    {"ft12", 2, 2, 255, 0, 65535, false},
};

// A decimal number, or hexadecimal after "0x".
bool ParseNumber(const std::string& text, long& value) {
    // A bare "0x" is too short to count as hexadecimal and then fails as a decimal because of the
    // x. Leading zeros do not mean octal here: "010" is 10.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    // Signs and spaces are not in the digit sets, so negative numbers are refused as well. Nine
    // decimal digits fit even a 32-bit long; the callers apply the real limits.
    if (digits.empty() ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos ||
        digits.size() > 9)
        return false;
    value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    return true;
}

// `at` is the index just after the operation's name. Numbers are appended to the command, so it
// must come in with none, and after a failure it may hold some of them.
bool ParseOperation(const std::vector<std::string>& args, size_t at, TTavrioCommand& command,
                    std::string& error) {
    const TOperationShape* shape = nullptr;
    for (const auto& s : Shapes)
        if (command.Operation == s.Name)
            shape = &s;
    if (!shape) {
        error = "unknown operation " + command.Operation;
        return false;
    }
    size_t end = args.size();
    if (shape->TakesFile) {
        // Tested before end is moved back, otherwise the operation's own name could be taken for
        // the file.
        if (end <= at) {
            error = command.Operation + " needs a file";
            return false;
        }
        // The file is the last argument. Moving end back leaves just the numbers in [at, end): for
        // "read-params 40 a.hex" that is the single 40.
        command.File = args[--end];
    }
    int count = static_cast<int>(end - at);
    if (count < shape->MinNumbers || count > shape->MaxNumbers) {
        error = "wrong number of arguments for " + command.Operation;
        return false;
    }
    for (size_t i = at; i < end; ++i) {
        long value;
        bool first = i == at;
        // Zero is a valid start, address or code, but not a valid size for read-params. With
        // "read-holding 0 0" the first 0 passes and the second fails, as RestMin is 1.
        long low = first ? (shape->TakesFile ? 1 : 0) : shape->RestMin;
        long high = first ? shape->FirstMax : shape->RestMax;
        if (!ParseNumber(args[i], value) || value < low || value > high) {
            error = "bad argument " + args[i];
            return false;
        }
        command.Numbers.push_back(value);
    }
    return true;
}

// Registers arrive high byte first. With start 10, the bytes 01 2C print as "10: 300 0x012C". An
// odd byte at the end is left out.
void PrintRegisters(std::ostream& out, int start, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int value = bytes[i] << 8 | bytes[i + 1];
        out << Format("%d: %d 0x%04X\n", start + static_cast<int>(i / 2), value, value);
    }
}

// The parameter area as the configurator saves it: 16-byte lines from address 0.
void SaveParams(const std::vector<uint8_t>& data, const std::string& file) {
    TAddressSet addresses;
    for (size_t i = 0; i < data.size(); ++i)
        addresses.Include(static_cast<int>(i));
    TMemory image;
    image.BuildBlocks(addresses, false);
    // Transfer needs a writable buffer, because the same call also copies out of the image when
    // its last argument is false, as in LoadFirstBlock.
    std::vector<uint8_t> bytes = data;
    // With no data there is no address 0 in the image to copy to.
    if (!bytes.empty())
        image.Transfer(0, static_cast<int>(bytes.size()), bytes.data(), true);
    image.SaveToHex(file, true);
}

// The file's first run of consecutive bytes, cut as the configurator cuts the block it hands to
// the plug-in for a device write.
std::vector<uint8_t> LoadFirstBlock(const std::string& file, int& address) {
    // The returned bytes start at `address`, which is set on success and untouched when an
    // exception is thrown.
    TMemory loaded;
    loaded.LoadFromHex(file);
    TAddressSet addresses;
    for (int b = 0; b < loaded.BlockCount(); ++b)
        for (int i = 0; i < loaded.Blocks(b)->Size; ++i)
            addresses.Include(loaded.Blocks(b)->Address + i);
    // Without this test Blocks(0) below would be asked for in an image that has no blocks.
    if (addresses.Count() == 0)
        throw Exception("Файл параметров не содержит данных: " + file);
    // The addresses were gathered in the order of the loaded blocks, so they are sorted before
    // runs are formed from them.
    addresses.Sort();
    TMemory image;
    image.BuildBlocks(addresses, true);
    TMemoryBlock* first = image.Blocks(0);
    std::vector<uint8_t> data(first->Size);
    // The second image serves for its block limits alone; nothing was copied into it, so the bytes
    // come from the loaded one.
    loaded.Transfer(first->Address, first->Size, data.data(), false);
    address = first->Address;
    return data;
}

// There is no result to test: a failure leaves as an exception and reaches RunTavrioCommand, which
// closes the device. The casts below keep every value because ParseOperation has already limited
// the ranges.
void RunOperation(const TTavrioCommand& c, TIODevice& device, std::ostream& out) {
    const std::string& op = c.Operation;
    const std::vector<long>& n = c.Numbers;
    if (op == "read-holding" || op == "read-input") {
        // Two bytes a register, so the largest count, 125, needs 250 bytes.
        std::vector<uint8_t> bytes(2 * n[1]);
        ModbusReadBlock(device, bytes.data(), c.DeviceAddress, static_cast<uint16_t>(n[0]),
                        static_cast<int>(n[1]), op == "read-holding" ? 3 : 4, c.Framing());
        PrintRegisters(out, static_cast<int>(n[0]), bytes);
    } else if (op == "write") {
        std::vector<uint8_t> bytes;
        // Starts at 1 because n[0] is the start register. Each value is split high byte first, the
        // order PrintRegisters reads: 300 becomes 01 2C.
        for (size_t i = 1; i < n.size(); ++i) {
            bytes.push_back(static_cast<uint8_t>(n[i] >> 8));
            bytes.push_back(static_cast<uint8_t>(n[i] & 0xFF));
        }
        ModbusWriteBlock(device, bytes.data(), c.DeviceAddress, static_cast<uint16_t>(n[0]),
                         static_cast<int>(n.size() - 1), c.Framing());
    } else if (op == "diag") {
        ModbusDiagnostic(device, c.DeviceAddress, 8, static_cast<uint16_t>(n[0]),
                         static_cast<uint16_t>(n[1]), c.Framing());
    } else if (op == "read-record") {
        std::vector<uint8_t> data;
        // Passed both as the amount to read and as the record size, so the whole length goes as
        // one record.
        int length = static_cast<int>(n[1]);
        LoaderReadRecord(device, data, static_cast<int>(n[0]), length, true, c.DeviceAddress,
                         length, true, c.Framing());
        out << HexDump(data.data(), data.size()) << "\n";
    } else if (op == "write-record") {
        // Skips n[0], the address; the record size follows from the number of bytes given.
        std::vector<uint8_t> data(n.begin() + 1, n.end());
        int length = static_cast<int>(data.size());
        LoaderWriteRecord(device, data.data(), static_cast<int>(n[0]), length, true,
                          c.DeviceAddress, length, true, c.Framing());
    } else if (op == "read-params") {
        std::vector<uint8_t> data;
        LoaderReadParams(device, data, 0, static_cast<int>(n[0]), c.DeviceAddress, ParamsBlockSize,
                         true, true, c.Framing());
        // Reached after the whole area has been read, so an exception during the reading leaves an
        // existing file as it was.
        SaveParams(data, c.File);
    } else if (op == "write-params") {
        TParamsWrite write;
        // Fills in both the data and the block address. A file without data throws here, before
        // anything is written to the device.
        write.Data = LoadFirstBlock(c.File, write.BlockAddress);
        write.DeviceAddress = c.DeviceAddress;
        write.Framing = c.Framing();
        write.ReadBack = c.ReadBack;
        WriteParamsBlock(device, write);
    } else if (op == "ft12") {
        uint8_t reply[8];
        FT12Request(device, c.DeviceAddress, static_cast<uint8_t>(n[0]),
                    static_cast<uint16_t>(n[1]), 0, reply);
        // The buffer has no initial content, so it is not printed for the address that brings no
        // reply.
        if (c.DeviceAddress != FT12NoReplyAddress)
            out << HexDump(reply, sizeof reply) << "\n";
    }
}

} // namespace

// Options must precede the operation, since whatever follows its name is handed to ParseOperation.
// In "--address 5 read-holding 0 2" the loop stops at "read-holding", and 0 and 2 become the
// numbers. Fields without an option keep the values the command came with.
bool ParseTavrioCommand(const std::vector<std::string>& args, TTavrioCommand& command,
                        std::string& error) {
    size_t i = 0;
    // Moves i onto the value and the loop's own ++i then steps past it. On failure the error text
    // is already set, so callers just return false.
    auto value = [&](const std::string& option, std::string& to) {
        if (i + 1 >= args.size()) {
            error = "missing value for " + option;
            return false;
        }
        to = args[++i];
        return true;
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        // A reference to the element, not to the position: it still names the option after value()
        // has moved i.
        const std::string& option = args[i];
        std::string text;
        long number = 0;
        if (option == "--ascii") {
            command.Ascii = true;
        } else if (option == "--no-read-back") {
            command.ReadBack = false;
        } else if (option == "--echo") {
            command.Echo = true;
        } else if (TakeLineFlag(option, command.Line)) {
        } else if (IsLineOption(option)) {
            // The order matters: the text is parsed once value() has filled it.
            if (!value(option, text) || !ParseLineOption(option, text, command.Line, error))
                return false;
        } else if (option == "--address" || option == "--baud") {
            if (!value(option, text))
                return false;
            // 255 is the most the uint8_t address holds; 0 is allowed for an address but not for a
            // speed.
            long high = option == "--address" ? 255 : 4000000;
            long low = option == "--address" ? 0 : 1;
            if (!ParseNumber(text, number) || number < low || number > high) {
                error = "bad " + option + " value " + text;
                return false;
            }
            if (option == "--address")
                command.DeviceAddress = static_cast<uint8_t>(number);
            else
                command.Baud = static_cast<int>(number);
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    // Waits for the end of the options because it judges the line as a whole, whatever order they
    // came in.
    if (!CheckLine(command.Line, error))
        return false;
    // Both options choose the framing, and a command has one framing.
    if (command.Ascii && command.Line.ModbusTCP) {
        error = "give either --ascii or --modbus-tcp";
        return false;
    }
    if (i >= args.size()) {
        error = "no operation";
        return false;
    }
    command.Operation = args[i];
    return ParseOperation(args, i + 1, command, error);
}

void RunTavrioCommand(const TTavrioCommand& command, std::ostream& out) {
    std::unique_ptr<TIODevice> device = CreateLineDevice(command.Line, command.Baud);
    // Set before Open, so the echo setting is in place before the first request goes out.
    device->SetEcho(command.Echo);
    try {
        device->Open();
        // Text already written to `out` stays there if the operation throws later.
        RunOperation(command, *device, out);
    } catch (...) {
        device->Close(); // also releases what a failed Open left behind
        throw;
    }
    // Kept outside the try block, so an exception from this Close does not lead to a second one.
    device->Close();
}
