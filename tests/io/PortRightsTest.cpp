/*
 * Checks the Russian text that tells a user how to gain access to a device, given its mode, owner
 * and group. JoinGroup and ChangeRights build the two answers in full, so a test case compares a
 * whole message. The first test feeds PortRightsHint made-up modes and needs no device. The second
 * lets PermissionHint read the rights of a real file through a symbolic link, in a temporary
 * folder that is removed before the text is checked.
 */
#include "io/PortRights.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string JoinGroup(const std::string& device, const std::string& group) {
    return "Устройство " + device + " доступно группе " + group +
           ". Добавьте пользователя в эту группу командой \"sudo usermod -a -G " + group +
           " op\" и войдите в систему заново.";
}

std::string ChangeRights(const std::string& device, const std::string& rights,
                         const std::string& kernelName) {
    return "Права устройства " + device + " (" + rights +
           ") не дают читать и писать в него ни одной группе пользователей: их нужно изменить. "
           "Правило udev, например файл /etc/udev/rules.d/70-transducer-ports.rules со строкой "
           "KERNEL==\"" +
           kernelName +
           "\", GROUP=\"dialout\", MODE=\"0660\", отдает устройство группе dialout; затем "
           "выполните \"sudo udevadm trigger\", добавьте пользователя в эту группу командой "
           "\"sudo usermod -a -G dialout op\" и войдите в систему заново.";
}

// A group is named only when it may read and write the device, and never the group root.
TEST(PortRightsHint, NamesAGroupOnlyWhenItMayReadAndWriteTheDevice) {
    // The file type bits give the leading c in the expected texts, as in crw-rw----.
    const unsigned chr = S_IFCHR;
    // The middle octal digit decides: 6 and 7 contain both read (4) and write (2), so 0660 and
    // 0670 can name the group, while 4, 2 and 0 cannot.
    struct {
        const char* Name;
        unsigned Mode;
        std::string Owner, Group, Hint;
    } cases[] = {
        {"an adapter as udev makes it", chr | 0660, "root", "dialout",
         JoinGroup("/dev/ttyUSB0", "dialout")},
        {"a group that may also run it", chr | 0670, "root", "uucp",
         JoinGroup("/dev/ttyUSB0", "uucp")},
        {"only the owner", chr | 0600, "root", "root",
         ChangeRights("/dev/ttyUSB0", "crw------- root root", "ttyUSB0")},
        {"a group that may only read", chr | 0640, "root", "dialout",
         ChangeRights("/dev/ttyUSB0", "crw-r----- root dialout", "ttyUSB0")},
        {"a group that may only write", chr | 0620, "root", "tty",
         ChangeRights("/dev/ttyUSB0", "crw--w---- root tty", "ttyUSB0")},
        {"the group root", chr | 0660, "root", "root",
         ChangeRights("/dev/ttyUSB0", "crw-rw---- root root", "ttyUSB0")},
        {"everybody but the group", chr | 0606, "nobody", "nogroup",
         ChangeRights("/dev/ttyUSB0", "crw----rw- nobody nogroup", "ttyUSB0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Hint, PortRightsHint("/dev/ttyUSB0", c.Mode, c.Owner, c.Group, "op"));
    }
    // The text names the path that was asked for, but KERNEL takes the name passed last.
    EXPECT_EQ(
        ChangeRights("/dev/serial/by-id/usb-X", "crw------- root root", "ttyUSB0"),
        PortRightsHint("/dev/serial/by-id/usb-X", chr | 0600, "root", "root", "op", "ttyUSB0"));
}

// A COM name is a link; the rule must name the device behind it, which udev knows.
TEST(PortRightsHint, TheRuleOfALinkNamesTheDeviceItLeadsTo) {
    char folder[] = "/tmp/PortRightsTest.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string device = std::string(folder) + "/ttyUSB7",
                      link = std::string(folder) + "/COM3";
    // A failed open returns -1, and close(-1) fails too, so this one check covers both calls.
    ASSERT_EQ(0, close(open(device.c_str(), O_CREAT | O_WRONLY, 0600)));
    // The umask may have taken bits from the mode given to open; chmod sets it exactly.
    ASSERT_EQ(0, chmod(device.c_str(), 0600));
    ASSERT_EQ(0, symlink(device.c_str(), link.c_str()));
    const std::string hint = PermissionHint(link);
    unlink(link.c_str());
    unlink(device.c_str());
    // rmdir takes only an empty folder, so both entries go first.
    rmdir(folder);
    EXPECT_NE(std::string::npos, hint.find("Права устройства " + link + " (-rw------- ")) << hint;
    EXPECT_NE(std::string::npos, hint.find("KERNEL==\"ttyUSB7\"")) << hint;
}

} // namespace
