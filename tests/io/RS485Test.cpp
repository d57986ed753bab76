/*
 * Checks how a port is switched into the kernel's RS-485 mode and back. TDriver answers the two
 * ioctl requests in memory and records what is set, so settings can be compared without hardware.
 * The first test drives TRS485Mode directly; the fixture then opens a TIOSerial on the slave side
 * of a pseudo-terminal and watches the master side for bytes. A replacement ioctl is set before
 * the open, and the driver's own settings go back at the close.
 */
#include "io/RS485.h"
#include "io/IOSerial.h"

#include "IOTestFolder.h"
#include "TestHelpers.h"

#include <cerrno>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A driver's port control as the test scripts it: what TIOCGRS485 reports, whether the driver
// has the mode at all, and every structure TIOCSRS485 was given.
struct TDriver {
    serial_rs485 Reported{};
    bool HasMode = true;
    std::vector<serial_rs485> Set;

    // The returned function keeps a pointer to this object, so the TDriver must outlive the mode
    // or port that uses it; the tests declare it first. The descriptor is ignored, which is why 5
    // will do in the first test.
    TRS485Ioctl Ioctl() {
        return [this](int, unsigned long request, serial_rs485* settings) {
            if (!HasMode) {
                errno = ENOTTY;
                return -1;
            }
            if (request == TIOCGRS485)
                *settings = Reported;
            else if (request == TIOCSRS485)
                Set.push_back(*settings);
            return 0;
        };
    }
};

TEST(RS485Mode, SetsRTSOnSendKeepingTheDriversDelaysAndRestoresThemOnClose) {
    TDriver driver;
    driver.Reported.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
    driver.Reported.delay_rts_before_send = 3;
    driver.Reported.delay_rts_after_send = 7;
    TRS485Mode mode(driver.Ioctl());
    ASSERT_TRUE(mode.Enable(5));
    ASSERT_EQ(1u, driver.Set.size());
    // RTS_AFTER_SEND has gone, RTS_ON_SEND and ENABLED are added, and RX_DURING_TX is kept from
    // the driver.
    EXPECT_EQ(unsigned(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RX_DURING_TX),
              driver.Set[0].flags);
    EXPECT_EQ(3u, driver.Set[0].delay_rts_before_send);
    EXPECT_EQ(7u, driver.Set[0].delay_rts_after_send);
    mode.Restore(5);
    mode.Restore(5); // once only
    ASSERT_EQ(2u, driver.Set.size());
    EXPECT_EQ(driver.Reported.flags, driver.Set[1].flags);
    EXPECT_EQ(3u, driver.Set[1].delay_rts_before_send);

    TDriver none;
    none.HasMode = false;
    TRS485Mode refused(none.Ioctl());
    EXPECT_FALSE(refused.Enable(5));
    // The caller can still read the driver's errno after the refusal.
    EXPECT_EQ(ENOTTY, errno);
    refused.Restore(5);
    EXPECT_TRUE(none.Set.empty());
}

class RS485PortTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        int slave = -1;
        char name[256];
        ASSERT_EQ(0, openpty(&Master, &slave, name, nullptr, nullptr));
        // The port opens the slave by this name itself, so the descriptor from openpty is not
        // kept.
        Path = name;
        ::close(slave);
    }
    void TearDown() override {
        ::close(Master);
        TTempFolderTest::TearDown();
    }
    bool SomethingArrived() {
        // Waits up to 200 ms, so a check that nothing came costs that long.
        pollfd p{Master, POLLIN, 0};
        return ::poll(&p, 1, 200) > 0 && (p.revents & POLLIN);
    }
    int Master = -1;
    std::string Path;
};

// A pseudo-terminal has no RS-485 mode: the open is refused with the port's name and what to do,
// and no byte reaches the line.
TEST_F(RS485PortTest, ADriverWithoutTheModeRefusesTheOpenAndNothingIsSent) {
    TIOSerial port;
    port.SetPortName(Path);
    port.SetRS485(true);
    EXPECT_THROW_MSG(port.Open(), ERS485UnsupportedException,
                     "Драйвер порта " + Path +
                         " не поддерживает режим RS-485: используйте преобразователь с "
                         "автоматическим переключением направления");
    EXPECT_FALSE(port.Connected());
    EXPECT_THROW(port.Write("\x01\x03", 2), EIOSerialException);
    port.Close();
    EXPECT_FALSE(SomethingArrived());
    // The refusal comes at each open.
    EXPECT_THROW(port.Open(), ERS485UnsupportedException);
    port.Close();
}

TEST_F(RS485PortTest, APortInTheModeIsGivenItsSettingsBackWhenItCloses) {
    TDriver driver;
    driver.Reported.delay_rts_after_send = 2;
    TIOSerial port;
    port.SetPortName(Path);
    port.SetRS485(true);
    // Has to be in place before Open, which asks the driver; the pseudo-terminal itself would
    // refuse the mode.
    port.SetRS485Ioctl(driver.Ioctl());
    port.Open();
    EXPECT_TRUE(port.Connected());
    ASSERT_EQ(1u, driver.Set.size());
    EXPECT_EQ(unsigned(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND), driver.Set[0].flags);
    port.Write("\x01", 1);
    EXPECT_TRUE(SomethingArrived());
    port.Close();
    ASSERT_EQ(2u, driver.Set.size());
    // Reported.flags was left at zero, so going back means the mode is off again.
    EXPECT_EQ(0u, driver.Set[1].flags);
    EXPECT_EQ(2u, driver.Set[1].delay_rts_after_send);
}

} // namespace
