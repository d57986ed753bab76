#pragma once

// The hint that follows "Permission denied" when a serial device cannot be opened: what the user
// or the administrator can do about the device's rights.

#include <string>

// What to do when a device cannot be opened for want of rights (PortRightsHint for the device's
// mode, owner and group, for the user running the program). A COM name or a persistent name is a
// symbolic link: the rule names the device it leads to. Empty when the device's owner or group
// cannot be told.
std::string PermissionHint(const std::string& device);

// The hint for a device of this mode (st_mode), owner and group names, for userName. A group
// that may read and write the device is named with the command that adds the user to it;
// otherwise (no such group, or only the group root) the device's rights must change, and the
// hint gives the udev rule that hands the device of that kernel name (by default the last part
// of the device's path) to the group dialout.
std::string PortRightsHint(const std::string& device, unsigned mode, const std::string& ownerName,
                           const std::string& groupName, const std::string& userName,
                           const std::string& kernelName = {});
