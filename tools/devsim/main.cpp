// devsim: plays one or more transducers on a pseudo-terminal or a TCP port, for tests and demos.
#include "tools/devsim/SimServer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char Usage[] =
    "Использование: devsim [--tcp ПОРТ] [--link ПУТЬ] [--address N[,N...]] [--hex ФАЙЛ]\n"
    "                      [--baud N] [--fault ВИД[:АРГУМЕНТ][/N|/all]]... [--echo]\n"
    "                      [--lower-case] [--modification N] [--state N] [--voltage-ratio X]\n"
    "                      [--current-ratio X] [--user-data ТЕКСТ] [--steady]\n"
    "                      [--value ВЕЛИЧИНА=X]... [--separate]\n"
    "                      [--log] [--modbus-tcp] [--ipv6]\n"
    "               devsim --help | --version\n"
    "Имитатор преобразователей: Modbus RTU и ASCII, FT1.2 на псевдотерминале (первая строка\n"
    "вывода - его путь) или на порту TCP (--tcp; первая строка - номер порта).\n"
    "  --modbus-tcp  кадры Modbus TCP (заголовок MBAP) на порту --tcp\n"
    "  --ipv6        порт --tcp на ::1\n"
    "  --echo        линия возвращает каждый запрос до ответа (эхо RS-485)\n"
    "  --separate    у каждого адреса своя память параметров и регистры, вначале одинаковые\n"
    "  --value       величина (F, Ua, Ia, P_, ...) всегда измеряет X (точка: 49.98)\n"
    "  сбои (--fault): ok, silent, badcrc, short[:БАЙТЫ], late:МС, exception:КОД, badecho,\n"
    "                  twice, wrongaddress, wrongfunction, noise,\n"
    "                  alter[:АДРЕС] (запись записи параметров сохраняет этот байт на 1 больше),\n"
    "                  для --modbus-tcp также othertid, badunit, badlength, close[:БАЙТЫ]\n";

// Exit status 2 marks a bad command line, while a file that cannot be loaded ends with 1 in main.
// Since the call does not return, the checks that use it need no else branch and go straight on
// with the good value.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "devsim: %s\n%s", text.c_str(), Usage);
    std::exit(2);
}

// Accepts a whole number in [low, high], both ends included. Base 0 lets the prefix choose the
// radix: "16" and "0x10" both give 16, but "010" gives 8.
long Number(const char* option, const char* text, long low, long high) {
    char* end = nullptr;
    // strtol sets errno on overflow and leaves it alone on success, so a value left by an earlier
    // call would make a good number look bad.
    errno = 0;
    long value = std::strtol(text, &end, 0);
    // end == text catches an empty text or one without digits, *end catches a tail such as "5x".
    if (errno || end == text || *end || value < low || value > high)
        Fail(std::string("bad value for ") + option + ": " + text);
    return value;
}

// A real with a point as the decimal separator, in every locale.
float Real(const char* option, const char* text) {
    const char* end = text + std::strlen(text);
    float value = 0;
    // from_chars takes no leading spaces and no plus sign. It does take "inf" and "nan", hence the
    // isfinite test below, and stop != end turns down a tail, as in "49,98", where it stops at the
    // comma.
    auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        Fail(std::string("bad value for ") + option + ": " + text);
    return value;
}

// "--value F=49.98": the quantity by its designation and its fixed value.
void ParseFixedValue(const char* text, std::map<int, float>& values) {
    const char* equals = std::strchr(text, '=');
    // A missing '=' becomes -1 too, so one test covers both errors and equals is not null when it
    // is used further down.
    const int quantity = equals ? TSimDevice::QuantityIndex(std::string(text, equals)) : -1;
    if (quantity < 0)
        Fail(std::string("bad value for --value: ") + text);
    // A repeated quantity keeps the value given last.
    values[quantity] = Real("--value", equals + 1);
}

// Adds to the set, so repeated --address options accumulate and duplicates merge. For "1,5" the
// first pass takes "1" and moves to position 2, the second takes "5" and finds no further comma.
void ParseAddresses(const char* text, std::set<int>& addresses) {
    std::string list = text;
    size_t at = 0;
    // The equality lets a trailing comma through to one more pass: "1," has size 2, position 2
    // gives an empty item, and Number rejects it.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string item =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        addresses.insert(static_cast<int>(Number("--address", item.c_str(), 0, 255)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}

} // namespace

// Arguments are handled from left to right and a bad one ends the program at once. The device is
// built after the loop, when the settings are complete.
int main(int argc, char** argv) {
    TSimOptions options;
    TSimSettings settings;
    TSimFaultQueue faults;
    std::string hexFile;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Steps i onto the value, so the loop does not read it as an option. Each branch must
        // therefore call this once; a second call would swallow the next argument.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Fail("missing value for " + option);
            return argv[++i];
        };
        if (option == "--tcp") {
            options.Tcp = true;
            options.Port = static_cast<int>(Number("--tcp", value(), 0, 65535));
        } else if (option == "--link") {
            options.Link = value();
        } else if (option == "--address") {
            ParseAddresses(value(), options.Addresses);
        } else if (option == "--hex") {
            hexFile = value();
        } else if (option == "--baud") {
            options.Baud = static_cast<int>(Number("--baud", value(), 1, 10000000));
        } else if (option == "--fault") {
            TSimFault fault;
            std::string error;
            if (!SimParseFault(value(), fault, error))
                Fail(error);
            // Faults enter the queue in command-line order.
            faults.Add(fault);
        } else if (option == "--echo") {
            options.Echo = true;
        } else if (option == "--lower-case") {
            options.LowerCase = true;
        } else if (option == "--modification") {
            settings.Modification = static_cast<int>(Number("--modification", value(), 0, 15));
        } else if (option == "--state") {
            // The upper limit is what uint16_t holds, so the cast loses nothing.
            settings.State = static_cast<uint16_t>(Number("--state", value(), 0, 0xFFFF));
        } else if (option == "--voltage-ratio") {
            settings.VoltageRatio = Real("--voltage-ratio", value());
        } else if (option == "--current-ratio") {
            settings.CurrentRatio = Real("--current-ratio", value());
        } else if (option == "--user-data") {
            settings.UserData = value();
        } else if (option == "--separate") {
            options.Separate = true;
        } else if (option == "--steady") {
            settings.Steady = true;
        } else if (option == "--value") {
            ParseFixedValue(value(), settings.FixedValues);
        } else if (option == "--modbus-tcp") {
            options.ModbusTCP = true;
        } else if (option == "--ipv6") {
            options.IPv6 = true;
        } else if (option == "--log") {
            options.Log = true;
        } else if (option == "--help" || option == "-h") {
            // Returns as soon as it is met, so arguments after it are not checked.
            std::fputs(Usage, stdout);
            return 0;
        } else if (option == "--version") {
            std::puts("devsim " SUITE_VERSION);
            return 0;
        } else {
            Fail("unknown option " + option);
        }
    }
    // Checked after the loop so that the order of options does not matter: "--ipv6 --tcp 0" is
    // accepted.
    if ((options.ModbusTCP || options.IPv6) && !options.Tcp)
        Fail("--modbus-tcp and --ipv6 need --tcp");
    if (options.Tcp && !options.Link.empty())
        Fail("--link belongs to the pseudo-terminal, not to --tcp");
    // The default goes in after parsing. Put in beforehand, it would stay in the set, and
    // "--address 5" would serve 1 as well.
    if (options.Addresses.empty())
        options.Addresses.insert(1);

    TSimDevice device(settings);
    if (!hexFile.empty()) {
        // LoadHex reports failure by a non-empty text. Serving has not begun at this point, so a
        // bad file ends the program before the path or port is printed.
        std::string error = device.LoadHex(hexFile);
        if (!error.empty()) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return 1;
        }
    }
    return SimServe(options, device, faults);
}
