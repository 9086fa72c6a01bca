#pragma once
// The expected dates, times and offsets of the tests are those of Prague; the programs the tests
// start inherit the zone through the environment.
#include <stdlib.h>

#include <ctime>

namespace tarvik::test {

inline void UsePragueTimeZone() {
    setenv("TZ", "Europe/Prague", 1);
    tzset();
}

}  // namespace tarvik::test
