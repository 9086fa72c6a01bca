#pragma once
// What opening a PKCS#12 file will cost: the largest iteration count its password-based
// protection asks for, read before anything is derived from the password.
#include <cstdint>

#include "crypto/libeay32dyn.h"

namespace tarvik {

// Far above what real files use (2,048 to 600,000); a file asking more would keep the program
// busy for seconds to minutes at every opening.
inline constexpr std::int64_t kMaxPkcs12Iterations = 2'000'000;

// The largest iteration count of the file's MAC, its encrypted parts and its key bags that lie
// open; INT64_MAX for a count too large to read.
std::int64_t Pkcs12Iterations(const PKCS12* p12);

}  // namespace tarvik
