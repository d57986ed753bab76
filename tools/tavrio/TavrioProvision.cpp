/*
 * Writes one parameter image to a list of devices, one after another, and records how each went.
 * The settings are parsed first; then the image is loaded, the targets are listed and the report
 * is opened, all before anything is sent. For each target the image is rebuilt with that device's
 * address, a line is obtained, and the write is framed by two reads of the user data. A device's
 * failure becomes a failed row and the run goes on, while a failure to record a row ends it. The
 * report is also an input: a resumed run reads it to skip finished devices.
 */
#include "tools/tavrio/TavrioProvision.h"

#include "Shared/Protocols/DeviceScan.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Protocols/ParamsWrite.h"
#include "Shared/Units/Memory.h"
#include "Shared/Units/ReadBack.h"
#include "Shared/Units/StrRoutines.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "configurator/EditorValues.h"
#include "configurator/ParamFiles.h"
#include "configurator/ReadBackFields.h"
#include "configurator/SchemeModes.h"
#include "io/IODevice.h"
#include "plugin/DeviceList.h"
#include "plugin/TAVRDispatch.h"
#include "plugin/TAVRShared.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

const char TavrioProvisionUsage[] =
    "Использование: tavrio (--port COMn|ПУТЬ | --tcp УЗЕЛ:ПОРТ) [--baud N] [--ascii] [--timeout "
    "МС]\n"
    "                      provision --hex ФАЙЛ.hex --scheme СХЕМА.scm --address СПИСОК\n"
    "                      [--set ПУТЬ=ЗНАЧЕНИЕ]... [--report ОТЧЁТ.csv] [--resume]\n"
    "                      [--no-read-back]\n"
    "               tavrio provision --hex ФАЙЛ.hex --scheme СХЕМА.scm --devices TAVR.dvs\n"
    "                      [--names СПИСОК] [--set ПУТЬ=ЗНАЧЕНИЕ]... [--report ОТЧЁТ.csv]\n"
    "                      [--resume] [--no-read-back]\n"
    "Записывает один файл параметров в каждое устройство по очереди, читает обратно и сравнивает.\n"
    "  --address 1,5,250        устройства на линии: адреса и диапазоны через запятую\n"
    "  --devices TAVR.dvs       устройства из списка устройств, каждое на своей линии\n"
    "  --names А,Б              только эти устройства списка (по имени)\n"
    "  --set ПУТЬ=ЗНАЧЕНИЕ      одно поле образа для всех устройств, ПУТЬ как в --dump;\n"
    "                           ЗНАЧЕНИЕ {address} - собственный адрес устройства\n"
    "  --report ОТЧЁТ.csv       по строке на устройство, пишется по окончании каждого\n"
    "  --resume                 пропускает устройства, чья последняя строка отчёта - успешно\n"
    "  --no-read-back           не читает область обратно для сравнения\n";

namespace {

// This word is both written to the report and compared when a report is read, so a change makes
// the rows of older reports count as failed.
const char* const Succeeded = "успешно";
const char* const Failed = "ошибка";
const char* const AddressPlaceholder = "{address}";
// The order must match the fields that ProvisionReportLine writes and the indexes that
// ParseProvisionReport reads.
const char* const ReportColumns[] = {"Время",
                                     "Устройство",
                                     "Адрес",
                                     "Данные пользователя до",
                                     "Данные пользователя после",
                                     "Результат",
                                     "Различия или ошибка"};

bool ReadDecimal(const std::string& text, long low, long high, long& value) {
    // The digit check and the nine-digit limit also keep std::stol from throwing, so bad text
    // gives false and not an exception.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream parts(text);
    std::string part;
    // Empty parts are dropped but spaces are kept: "A,,B," gives "A" and "B", while "A, B" gives
    // "A" and " B".
    while (std::getline(parts, part, ','))
        if (!part.empty())
            items.push_back(part);
    return items;
}

// ---- The report ----

std::string CsvField(const std::string& text) {
    // Only a field with a comma, a quote or a line break needs quoting. Inside the quotes each
    // quote is doubled: a"b becomes "a""b". CsvRecords undoes this.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + CsvField(fields[i]);
    return line + "\r\n";
}

// The records of a CSV text, each a list of fields.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // The first flag is true between an opening and a closing quote, where commas and line breaks
    // are plain text. The second tells a record of empty fields from a blank line: "," yields two
    // empty fields, a blank line yields no record.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote stands for one quote and must be tested before the closing quote, or
            // a""b would end the quoted part early. The extra step of the index skips the second
            // quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one break; a lone CR or LF ends a record too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (any || !field.empty()) {
                record.push_back(field);
                records.push_back(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last record counts even when no line break follows it.
    if (any || !field.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

// Binary mode leaves the line breaks as they are in the file, and CsvRecords deals with them.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The report file, appended a row at a time and flushed, so that a run that is killed keeps the
// rows of the devices it finished.
class TProvisionReport {
public:
    // Starts the file anew, or with `resume` keeps it and reads which devices succeeded last.
    void Open(const std::string& path, bool resume) {
        // Without a path the file stays closed, and Add then does nothing, so callers need not ask
        // whether a report was wanted.
        if (path.empty())
            return;
        bool fresh = true;
        if (resume && std::filesystem::exists(path)) {
            // Later rows replace earlier ones with the same key, so a device that failed and then
            // succeeded in a later run counts as succeeded. The reading must come before the file
            // is opened for appending.
            for (const TProvisionRow& row : ParseProvisionReport(ReadText(path)))
                FLastResult[{row.Device, row.Address}] = row.Succeeded;
            // An existing but empty file still needs the header, because ParseProvisionReport
            // drops the first record whatever it holds.
            fresh = std::filesystem::file_size(path) == 0;
        }
        FFile.open(path, std::ios::binary | (resume ? std::ios::app : std::ios::trunc));
        if (!FFile)
            throw Exception(Format("Не удается создать файл \"%s\".", path.c_str()));
        if (fresh)
            FFile << ProvisionReportHeader() << std::flush;
    }
    bool SucceededBefore(const std::string& device, int address) const {
        // Both parts of the key are needed: devices on a common line share the line's name and
        // differ only by address. A device without a row counts as not done.
        auto found = FLastResult.find({device, address});
        return found != FLastResult.end() && found->second;
    }
    void Add(const TProvisionRow& row) {
        if (!FFile.is_open())
            return;
        // The flush pushes the row out at once, so the check below also sees a write error that
        // buffering would have put off to a later row.
        FFile << ProvisionReportLine(row) << std::flush;
        if (!FFile)
            throw Exception("Не удалось записать строку отчёта");
    }

private:
    std::ofstream FFile;
    std::map<std::pair<std::string, int>, bool> FLastResult;
};

// ---- The image ----

struct TResolvedSet {
    // Points into the tree owned by the TProvisionImage's document, so it is valid only while that
    // tree stands.
    TDataNode* Field = nullptr;
    // When true, the value stays unset here and BlockFor puts in the address of each device.
    bool DeviceAddress = false;
    Variant Value;
};

// Turns the text of a --set into the field's value. Enumeration names are tried first and must
// match exactly; a text that matches none goes on to EditValue, as does the text of a field
// without an enumeration.
Variant SetValueOf(const TDataNode& field, const std::string& path, const std::string& text) {
    const TSchemeNode& scheme = *field.Scheme;
    if (!scheme.Enum.empty()) {
        const std::vector<TEnumEntry> entries = ParseEnum(scheme.Enum);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Name == text)
                return EnumPositionValue(scheme, static_cast<int>(i));
    }
    // The error is raised again with the path and the text, since several --set options may be
    // given and the user must see which one was refused.
    try {
        return EditValue(scheme, text);
    } catch (const std::exception& e) {
        throw Exception(
            Format("Неверное значение поля %s: %s. %s", path.c_str(), text.c_str(), e.what()));
    }
}

// The parameter file with the scheme over it, and the fields that --set changes for each device.
class TProvisionImage {
public:
    void Load(const TTavrioProvision& p) {
        FDocument.Scheme.LoadLibraries = false;
        FDocument.OpenParamFile(p.HexFile, p.SchemeFile);
        for (const TProvisionSet& set : p.Sets) {
            std::vector<TDataNode*> fields;
            // Collects every match, not just the first, so that an unknown path and an ambiguous
            // one can be told apart. The walk hands out const nodes, but the tree belongs to this
            // object's own non-const document, so the const_cast is allowed.
            ForEachActiveField(*FDocument.DataRoot, [&](const TDataNode& field) {
                if (NodePath(field) == set.Path)
                    fields.push_back(const_cast<TDataNode*>(&field));
            });
            if (fields.empty())
                throw Exception(Format("Поле %s не найдено в схеме", set.Path.c_str()));
            if (fields.size() > 1)
                throw Exception(Format("Путь %s называет несколько полей", set.Path.c_str()));
            TResolvedSet resolved;
            resolved.Field = fields.front();
            resolved.DeviceAddress = set.Value == AddressPlaceholder;
            // A fixed value is converted once, here, so a bad one stops the run before any device
            // is touched. The address placeholder has to wait for a device.
            if (!resolved.DeviceAddress)
                resolved.Value = SetValueOf(*resolved.Field, set.Path, set.Value);
            FSets.push_back(resolved);
        }
    }

    // The block sent to the device of that address: the image's first block, as the
    // configurator sends it.
    TParamsWrite BlockFor(int address) {
        // The one tree serves all the devices and still holds the values of the last one, so each
        // set is assigned again. Sets are applied in the order given: with the same path twice,
        // the last one wins.
        for (TResolvedSet& set : FSets) {
            if (set.DeviceAddress) {
                // The range is checked per device, as the same field may suit one address and not
                // another: with a maximum of 247, address 5 fits and address 250 raises.
                const TValueRange range = FieldValueRange(*set.Field->Scheme);
                if (address < range.Min || address > range.Max)
                    throw Exception(Format("Адрес %d не помещается в поле %s", address,
                                           NodePath(*set.Field).c_str()));
                set.Field->Value = Variant(int32_t(address));
            } else {
                set.Field->Value = set.Value;
            }
        }
        TMemory image;
        BuildImage(*FDocument.DataRoot, image, true);
        if (image.BlockCount() == 0)
            throw Exception("Не сформировано ни одного блока параметров");
        const TMemoryBlock* block = image.Blocks(0);
        TParamsWrite write;
        write.BlockAddress = block->Address;
        // The bytes are copied because the block belongs to the local image, which is gone when
        // the function returns.
        write.Data.assign(block->Data, block->Data + block->Size);
        return write;
    }

    // The tree as the last block was built from it, which names a read-back's fields.
    const TDataNode& Tree() const { return *FDocument.DataRoot; }

private:
    TParamDocument FDocument;
    std::vector<TResolvedSet> FSets;
};

// ---- The devices ----

struct TTarget {
    std::string Device;   // the report's device column
    std::string Settings; // the device line of a device list; empty on the common line
    int Address = 0;
    TModbusFraming Framing;
    bool ReadBack = true;
    bool FT12 = false;
};

// Names the common line in the report, as "COM3" or "host:502". The text is part of the key that
// --resume looks up, so writing it in another form would make finished devices run again.
std::string LineName(const TTavrioLine& line) {
    return line.Port.empty() ? line.Host + ":" + std::to_string(line.TcpPort) : line.Port;
}

// Builds the work list from the addresses on the common line or from the entries of a device list.
// An empty Settings field marks the first kind, and TProvisionLines chooses the line by it.
std::vector<TTarget> ListTargets(const TTavrioProvision& p) {
    std::vector<TTarget> targets;
    if (p.DevicesFile.empty()) {
        for (int address : p.Addresses)
            targets.push_back({LineName(p.Line), "", address,
                               p.Line.ModbusTCP ? TModbusFraming(mmTCP) : p.Ascii, p.ReadBack});
        return targets;
    }
    if (!std::filesystem::exists(p.DevicesFile))
        throw Exception(Format("Файл %s не найден", p.DevicesFile.c_str()));
    const std::optional<std::string> text = ReadDeviceList(p.DevicesFile);
    const std::vector<std::string> lines =
        text ? SplitText('\n', *text) : std::vector<std::string>();
    // Marks the names that were met in the list. One left unmarked raises below, so a misspelt
    // name stops the run before anything is sent instead of being passed over.
    std::vector<bool> named(p.Names.size(), false);
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        const std::string name = GetParamValue(line, "Name");
        if (!p.Names.empty()) {
            // An entry whose name was not asked for is skipped; without --names this test is left
            // out and every entry is taken.
            size_t i = 0;
            while (i < p.Names.size() && p.Names[i] != name)
                ++i;
            if (i == p.Names.size())
                continue;
            named[i] = true;
        }
        const TConnectionParams params = ReadDeviceLineParams(line);
        const TModbusFraming framing =
            params.Protocol == dpModbusTCP ? TModbusFraming(mmTCP) : params.Ascii;
        // The mask keeps the low byte, so the address stays within the 0 to 255 that
        // ParseProvisionReport accepts. Read-back needs the consent of both sides: --no-read-back
        // turns it off for all, and the entry's own setting can turn it off for one device.
        targets.push_back({name, line, params.Address & 0xFF, framing,
                           p.ReadBack && ReadBackWanted(line), params.Protocol == dpFT12});
    }
    for (size_t i = 0; i < named.size(); ++i)
        if (!named[i])
            throw Exception(
                Format("Устройство %s не найдено в списке устройств", p.Names[i].c_str()));
    return targets;
}

// Raises the no-answer text of a read when the device is silent; "-" for a device that has no
// user data.
std::string ReadUserData(TIODevice& line, const TTarget& target) {
    TUserData data{};
    // Reads 16 registers from address 32 with function 3. No answer raises and so ends the work on
    // this device; any other answer without data gives "-", and the work goes on.
    const TModbusAnswer answer = ModbusReadOnce(
        line, data.data(), static_cast<uint8_t>(target.Address), 32, 16, 3, target.Framing);
    if (answer == maNone)
        throw Exception("Нет ответа от устройства при чтении блока (адрес 32, длина 16)");
    return answer == maData ? UserDataLine(data) : "-";
}

// The line of the devices: the common one, opened once and again after a failure of the line
// itself, or each device's own.
class TProvisionLines {
public:
    explicit TProvisionLines(const TTavrioProvision& p) : FProvision(p) {}
    ~TProvisionLines() { Close(); }

    TIODevice& For(const TTarget& target) {
        // A device with its own settings gets a new line each time. Close comes first, so that no
        // earlier line is still held while the next one opens.
        if (!target.Settings.empty()) {
            Close();
            // Refused before the line is created; ProvisionDevice turns the exception into a
            // failed row for this device alone.
            if (target.FT12)
                throw Exception("Чтение и запись параметров недоступны в протоколе FT1.2");
            const TConnectionParams params = ReadDeviceLineParams(target.Settings);
            // Stored in the member before it is opened, so that After can still close and release
            // it when the opening raises.
            FLine = CreateDeviceLine(params);
            OpenDeviceLine(*FLine, params, NoStatusWindow);
            return *FLine;
        }
        // The common line is opened at the first device that needs it and then reused. A resumed
        // run with nothing left to do therefore never opens the port.
        if (!FLine) {
            FLine = CreateLineDevice(FProvision.Line, FProvision.Baud);
            try {
                FLine->Open();
            } catch (...) {
                // Without this, an unopened device would stay in the member, and the next target
                // would be given it as if it were ready.
                Close();
                throw;
            }
        }
        return *FLine;
    }
    // After a device: its own line goes; the common one goes when it failed.
    void After(const TTarget& target, bool lineFailed) {
        // Dropping the common line makes the next call of For create and open it again, so one
        // broken connection does not fail all the devices after it.
        if (!target.Settings.empty() || lineFailed)
            Close();
    }

private:
    void Close() {
        if (!FLine)
            return;
        // An error on closing is dropped: the destructor calls this too and must not throw, and a
        // device's result is already decided by then.
        try {
            FLine->Close();
        } catch (...) {
        }
        FLine.reset();
    }

    // Held by reference, so the settings must outlive this object.
    const TTavrioProvision& FProvision;
    std::unique_ptr<TIODevice> FLine;
};

// Does all the work on one device and reports the outcome in the returned row, not by raising, so
// the caller's loop can go on to the next device.
TProvisionRow ProvisionDevice(const TTarget& target, TProvisionImage& image,
                              TProvisionLines& lines) {
    TProvisionRow row;
    row.Device = target.Device;
    row.Address = target.Address;
    // The dash stays in the row when the work ends before the read that would replace it.
    row.UserDataBefore = row.UserDataAfter = "-";
    bool lineFailed = false;
    try {
        // Built before the line is asked for, so an address that does not fit its field fails
        // without any traffic.
        TParamsWrite write = image.BlockFor(target.Address);
        write.DeviceAddress = static_cast<uint8_t>(target.Address);
        write.Framing = target.Framing;
        write.ReadBack = target.ReadBack;
        TIODevice& line = lines.For(target);
        // Besides recording the old data, this read proves that the device answers: a silent one
        // raises here, before anything is written to it.
        row.UserDataBefore = ReadUserData(line, target);
        WriteParamsBlock(line, write);
        row.UserDataAfter = ReadUserData(line, target);
        // Set last, so that an exception at any earlier step leaves the row failed, including one
        // from the second read of the user data.
        row.Succeeded = true;
    } catch (const EReadBackError& e) {
        // The tree still holds the values sent to this device, as nothing has rebuilt it since, so
        // the differing fields can be named from it.
        row.Details = ReadBackErrorText(image.Tree(), e);
    } catch (const EIODeviceException& e) {
        row.Details = e.what();
        // Errors of the I/O device or the system put the line itself in doubt, so it is to be
        // closed. The handlers must stay ahead of the general one, which would otherwise catch
        // these and leave the line open.
        lineFailed = true;
    } catch (const EOSError& e) {
        row.Details = e.what();
        lineFailed = true;
    } catch (const std::exception& e) {
        // A silent device ends up here, through the exception of ReadUserData. The common line is
        // kept, since one missing device says nothing against the others on it.
        row.Details = e.what();
    }
    // Reached after success and after failure alike, because the handlers above do not raise
    // again. The time in the row is that of the end of the work.
    lines.After(target, lineFailed);
    row.Time = FormatDateTime("yyyy-MM-dd HH:mm:ss", Now());
    return row;
}

} // namespace

std::string ProvisionReportHeader() {
    return CsvLine(std::vector<std::string>(std::begin(ReportColumns), std::end(ReportColumns)));
}

std::string ProvisionReportLine(const TProvisionRow& row) {
    return CsvLine({row.Time, row.Device, std::to_string(row.Address), row.UserDataBefore,
                    row.UserDataAfter, row.Succeeded ? Succeeded : Failed, row.Details});
}

std::vector<TProvisionRow> ParseProvisionReport(const std::string& text) {
    std::vector<TProvisionRow> rows;
    const std::vector<std::vector<std::string>> records = CsvRecords(text);
    // Starts at 1 to pass over the header, which is not checked.
    for (size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string>& r = records[i];
        long address = 0;
        // A row with too few fields, as when a run was killed while writing it, or with a bad
        // address is skipped. With --resume such a device counts as not done, unless another row
        // says otherwise.
        if (r.size() < 7 || !ReadDecimal(r[2], 0, 255, address))
            continue;
        rows.push_back(
            {r[0], r[1], static_cast<int>(address), r[3], r[4], r[5] == Succeeded, r[6]});
    }
    return rows;
}

// Goes through the arguments once, then checks the combinations, which can be judged only when
// every option is known. On false the settings may be partly filled and should not be used.
bool ParseTavrioProvision(const std::vector<std::string>& args, TTavrioProvision& p,
                          std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--ascii") {
            p.Ascii = true;
            continue;
        }
        if (TakeLineFlag(option, p.Line))
            continue;
        if (option == "--resume") {
            p.Resume = true;
            continue;
        }
        if (option == "--no-read-back") {
            p.ReadBack = false;
            continue;
        }
        // This list must agree with the chain of branches below: an option added only there is
        // reported as unknown, and one added only here loses its value without a word.
        const bool takesValue = IsLineOption(option) || option == "--baud" || option == "--hex" ||
                                option == "--scheme" || option == "--address" ||
                                option == "--devices" || option == "--names" || option == "--set" ||
                                option == "--report";
        if (!takesValue) {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value for " + option;
            return false;
        }
        // The next argument is taken as it stands, even when it looks like an option: "--hex
        // --resume" names a file "--resume".
        const std::string& value = args[++i];
        long number = 0;
        if (IsLineOption(option)) {
            if (!ParseLineOption(option, value, p.Line, error))
                return false;
        } else if (option == "--baud") {
            if (!ReadDecimal(value, 1, 4000000, number)) {
                error = "bad --baud value " + value;
                return false;
            }
            p.Baud = static_cast<int>(number);
        } else if (option == "--hex") {
            p.HexFile = value;
        } else if (option == "--scheme") {
            p.SchemeFile = value;
        } else if (option == "--address") {
            // ParseAddressList reports a bad list by raising, while this function promises false
            // and a reason.
            try {
                p.Addresses = ParseAddressList(value);
            } catch (const std::exception& e) {
                error = e.what();
                return false;
            }
        } else if (option == "--devices") {
            p.DevicesFile = value;
        } else if (option == "--names") {
            p.Names = SplitList(value);
        } else if (option == "--set") {
            // The first equals sign splits the text, so the value may contain more of them or be
            // empty: "a=b=c" sets a to "b=c". An empty path is refused.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "bad --set value " + value + " (PATH=VALUE)";
                return false;
            }
            p.Sets.push_back({value.substr(0, equals), value.substr(equals + 1)});
        } else if (option == "--report") {
            p.ReportFile = value;
        }
    }
    if (p.HexFile.empty() || p.SchemeFile.empty()) {
        error = "provision needs --hex and --scheme";
        return false;
    }
    // True when both or neither were given. From here on, an empty DevicesFile means the common
    // line.
    if (p.Addresses.empty() == p.DevicesFile.empty()) {
        error = "give either --address or --devices";
        return false;
    }
    const bool lineGiven = !p.Line.Port.empty() || !p.Line.Host.empty();
    if (!p.DevicesFile.empty() && lineGiven) {
        error = "--devices brings each device's own line: give no --port or --tcp";
        return false;
    }
    // Not called with --devices, where Port and Host are both empty by now and CheckLine would
    // refuse that.
    if (p.DevicesFile.empty() && !CheckLine(p.Line, error))
        return false;
    if (!p.Names.empty() && p.DevicesFile.empty()) {
        error = "--names chooses entries of --devices";
        return false;
    }
    if (p.Resume && p.ReportFile.empty()) {
        error = "--resume needs --report";
        return false;
    }
    return true;
}

int RunTavrioProvision(const TTavrioProvision& p, std::ostream& out, std::ostream& err) {
    TProvisionImage image;
    TProvisionReport report;
    std::vector<TTarget> targets;
    // Whatever can be refused without a device is tried here. The report is opened last, because
    // opening without --resume empties the file: a wrong --set or name must not cost the user an
    // earlier report.
    try {
        image.Load(p);
        targets = ListTargets(p);
        report.Open(p.ReportFile, p.Resume);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 2;
    }
    TProvisionLines lines(p);
    bool anyFailed = false;
    for (const TTarget& target : targets) {
        // A skipped device prints no line, gets no new row and has no effect on the exit code.
        if (p.Resume && report.SucceededBefore(target.Device, target.Address))
            continue;
        // The steady clock is not moved by changes of the system time. The span includes opening
        // the line when this device needs it opened.
        const auto start = std::chrono::steady_clock::now();
        const TProvisionRow row = ProvisionDevice(target, image, lines);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        anyFailed = anyFailed || !row.Succeeded;
        // After a failure the second reading is usually still "-", so the one from before the
        // write is shown.
        const std::string& userData = row.Succeeded ? row.UserDataAfter : row.UserDataBefore;
        const std::string result =
            row.Succeeded ? std::string(Succeeded) : std::string(Failed) + ": " + row.Details;
        out << Format("%d\t%s\t%s\t%lld мс", row.Address, userData.c_str(), result.c_str(),
                      static_cast<long long>(ms))
            << std::endl;
        // The device has been dealt with and its line printed, but going on would leave later
        // devices out of the report and mislead a --resume, so the run stops with 1.
        try {
            report.Add(row);
        } catch (const std::exception& e) {
            err << e.what() << "\n";
            return 1;
        }
    }
    return anyFailed ? 1 : 0;
}
