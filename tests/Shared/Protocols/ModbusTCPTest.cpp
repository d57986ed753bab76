/*
 * Checks Modbus TCP framing, where a six-byte header with a transaction id takes the place of the
 * checksum. A peer held in memory builds its reply from the id of the request just written, so a
 * test can return a matching, foreign or malformed frame. The same read and write calls as for
 * serial lines are used, with mmTCP as the framing. The final test runs the loader and register
 * reads against the simulator until it closes the connection.
 */
#include "Shared/Protocols/ModbusTCP.h"
#include "Shared/Protocols/Modbus.h"
#include "Shared/Units/MegaLoader.h"

#include "ProtocolPeers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TTempFolder Folder;

// Header fields are sent high byte first: 12 34 reads as 1234h. Applied to the start of a frame it
// gives the transaction id.
uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The length is a separate argument, not taken from the payload, so that a row can declare a wrong
// one. An honest length counts the payload with its unit id but not the six header bytes. The id
// parameter is 16 bits wide, so first + 1 after FFFFh wraps to 0.
TBytes Frame(uint16_t transaction, uint16_t protocol, int length, const TBytes& payload) {
    TBytes frame(6 + payload.size());
    const int header[] = {transaction >> 8, transaction & 0xFF, protocol >> 8,
                          protocol & 0xFF,  length >> 8,        length & 0xFF};
    for (int i = 0; i < 6; ++i)
        frame[i] = static_cast<uint8_t>(header[i]);
    std::copy(payload.begin(), payload.end(), frame.begin() + 6);
    return frame;
}

// A Modbus TCP peer whose reply to each request is what Answer makes of the request's
// transaction id: so a script can answer with the right id, another one or none.
class TMBAPPeer : public TIODevice {
public:
    using TAnswer = std::function<TBytes(uint16_t transaction)>;
    explicit TMBAPPeer(TAnswer answer) : FAnswer(std::move(answer)) { FConnected = true; }
    void Open() override { FConnected = true; }
    int InputCount() override { return static_cast<int>(FInput.size()); }
    // Hands over what is there, up to Count, and keeps the rest for the next call; an empty queue
    // gives 0 without waiting.
    int Read(void* Buffer, int Count) override {
        int n = std::min<int>(Count, static_cast<int>(FInput.size()));
        std::copy(FInput.begin(), FInput.begin() + n, static_cast<uint8_t*>(Buffer));
        FInput.erase(FInput.begin(), FInput.begin() + n);
        return n;
    }
    // The reply is queued before Write returns, so it is there for the first read. The first two
    // bytes of each call are taken as the id, so a request has to arrive in one call and not in
    // pieces.
    int Write(const void* Buffer, int Count) override {
        auto* bytes = static_cast<const uint8_t*>(Buffer);
        Written.emplace_back(bytes, bytes + Count);
        TBytes reply = FAnswer(Word(bytes));
        FInput.insert(FInput.end(), reply.begin(), reply.end());
        return Count;
    }
    std::vector<TBytes> Written;

private:
    TAnswer FAnswer;
    TBytes FInput;
};

// Unit 1, function 4, two data bytes, 12h 34h: five bytes in all, which is why an honest frame
// around it declares length 5.
const TBytes ReadReply = Bytes({0x01, 0x04, 0x02, 0x12, 0x34});

TEST(ModbusTCPFrames, RequestsCarryTheHeaderWithARisingTransactionId) {
    TMBAPPeer peer([](uint16_t id) { return Frame(id, 0, 5, ReadReply); });
    uint8_t data[2];
    // The result 5 counts unit id, function, byte count and data, but not the header: the same
    // number as for this read in RTU or ASCII.
    EXPECT_EQ(5, ModbusReadBlock(peer, data, 1, 99, 1, 4, mmTCP));
    EXPECT_EQ(5, ModbusReadBlock(peer, data, 1, 99, 1, 4, mmTCP));
    ASSERT_EQ(2u, peer.Written.size());
    const uint16_t first = Word(peer.Written[0].data());
    // Transaction id, protocol 0, length 6, unit id 1, then the PDU; no checksum.
    EXPECT_EQ(Frame(first, 0, 6, Bytes({0x01, 0x04, 0x00, 0x63, 0x00, 0x01})), peer.Written[0]);
    EXPECT_EQ(Frame(first + 1, 0, 6, Bytes({0x01, 0x04, 0x00, 0x63, 0x00, 0x01})), peer.Written[1]);
    EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));
}

// Each row: what the peer sends for the request of transaction id `id`, and what the read of one
// register at 99 from unit 1 ends with.
TEST(ModbusTCPFrames, RepliesAreCheckedByTheirHeader) {
    // Rows that end without an answer wait for the reply deadline, and 150 ms keeps that short.
    // The object is not used again by name but lives until the loop is done.
    TModbusReplyDeadline deadline(150);
    const struct {
        const char* Name;
        std::function<TBytes(uint16_t)> Answer;
        const char* Error; // nullptr: the read gives 12h 34h
    } cases[] = {
        {"a reply of another transaction is dropped and the right one taken",
         [](uint16_t id) {
             // The foreign reply comes first and carries 66h 66h, so taking the first frame on the
             // line would show in the data.
             TBytes both = Frame(id - 1, 0, 5, Bytes({0x01, 0x04, 0x02, 0x66, 0x66}));
             TBytes own = Frame(id, 0, 5, ReadReply);
             both.insert(both.end(), own.begin(), own.end());
             return both;
         },
         nullptr},
        {"only replies of other transactions: none is taken",
         [](uint16_t id) { return Frame(id + 7, 0, 5, ReadReply); },
         "Нет ответа от устройства при чтении блока (адрес 99, длина 1)"},
        {"another unit id is not this device's reply",
         [](uint16_t id) {
             // The transaction id is right and only the unit id, 2 for 1, is wrong: a matching id
             // alone does not make a reply acceptable.
             return Frame(id, 0, 5, Bytes({0x02, 0x04, 0x02, 0x12, 0x34}));
         },
         "Нет ответа от устройства при чтении блока (адрес 99, длина 1)"},
        {"another protocol id", [](uint16_t id) { return Frame(id, 1, 5, ReadReply); },
         "Нет ответа от устройства при чтении блока (адрес 99, длина 1)"},
        {"a length field beyond the bytes that came",
         [](uint16_t id) { return Frame(id, 0, 6, ReadReply); },
         "Получен ответ неверного размера при чтении блока (адрес 99, длина 1)"},
        {"a length field short of the bytes that came",
         [](uint16_t id) { return Frame(id, 0, 4, ReadReply); },
         "Получен ответ неверного размера при чтении блока (адрес 99, длина 1)"},
        {"a length field no frame can have",
         [](uint16_t id) { return Frame(id, 0, 0xFFFF, ReadReply); },
         "Получен ответ неверного размера при чтении блока (адрес 99, длина 1)"},
        {"an exception reply",
         [](uint16_t id) {
             // 84h is function 4 with the high bit set, and 02 is the error code. The frame is
             // complete at length 3, though the read expected 5.
             return Frame(id, 0, 3, Bytes({0x01, 0x84, 0x02}));
         },
         "Ошибка 2 при чтении MODBUS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new peer for each row starts with an empty queue, so bytes that one row left unread
        // cannot reach the next.
        TMBAPPeer peer(c.Answer);
        uint8_t data[2] = {};
        if (c.Error) {
            EXPECT_THROW_MSG(ModbusReadBlock(peer, data, 1, 99, 1, 4, mmTCP), Exception, c.Error);
        } else {
            EXPECT_EQ(5, ModbusReadBlock(peer, data, 1, 99, 1, 4, mmTCP));
            EXPECT_EQ(Bytes({0x12, 0x34}), TBytes(data, data + 2));
        }
    }
}

TEST(ModbusTCPFrames, WritesAndFileRecordsTravelTheSameWay) {
    TMBAPPeer peer([](uint16_t id) {
        // The reply to a write repeats only the unit, function, register and count, 6 bytes, and
        // that is the result of the call. The request is 9 long, as it adds a byte count and the
        // two data bytes.
        return Frame(id, 0, 6, Bytes({0x07, 0x10, 0x00, 0x20, 0x00, 0x01}));
    });
    const uint8_t value[2] = {0xAB, 0xCD};
    EXPECT_EQ(6, ModbusWriteBlock(peer, value, 7, 32, 1, mmTCP));
    const uint16_t id = Word(peer.Written[0].data());
    EXPECT_EQ(Frame(id, 0, 9, Bytes({0x07, 0x10, 0x00, 0x20, 0x00, 0x01, 0x02, 0xAB, 0xCD})),
              peer.Written[0]);
}

// The simulator as the far end: the whole block loader, a connection closed in mid-reply.
TEST(ModbusTCPSimulator, ParametersAndAClosedConnection) {
    TBytes memory(20);
    for (int i = 0; i < 20; ++i)
        memory[i] = static_cast<uint8_t>(3 * i + 1);
    WriteHexFile(Folder.Path() + "/memory.hex", memory);
    // The loader's single block of 20 and the first register read use up "ok/2"; the close then
    // meets the second register read. A change in the number of requests before it would move the
    // fault.
    TDevSim sim(slTcp, {"--modbus-tcp", "--address", "9", "--hex", Folder.Path() + "/memory.hex",
                        "--fault", "ok/2", "--fault", "close"});
    auto line = sim.Connect();
    std::vector<uint8_t> read;
    EXPECT_EQ(20, LoaderReadParams(*line, read, 0, 20, 9, 20, true, true, mmTCP));
    EXPECT_EQ(memory, read);
    uint8_t data[2];
    EXPECT_EQ(5, ModbusReadBlock(*line, data, 9, 0, 1, 4, mmTCP));
    // A closed connection comes through as the device's own exception, not as the "no answer" text
    // of a silent peer.
    EXPECT_THROW_MSG(ModbusReadBlock(*line, data, 9, 0, 1, 4, mmTCP), EIODeviceException,
                     "Соединение разорвано другой стороной (Closed Gracefully).");
}

} // namespace
