#pragma once
// Facts about the computer and the user.
#include <cstdint>
#include <string>

namespace tarvik {

std::string ComputerName();  // gethostname
std::string UserName();      // the login name of the effective user
// Stands in for the system drive's volume serial number: the first 8 hex digits of
// /etc/machine-id as a number; 0 when there is none.
std::uint32_t VolumeSerialNumber();

}  // namespace tarvik
