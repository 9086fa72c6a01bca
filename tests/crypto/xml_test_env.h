#pragma once
// Shared set-up of the XML signature tests: program folders in a temporary folder (so the
// settings file can name libraries) and a command runner for the reference tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/app_folders_in_temp.h"
#include "support/process_runner.h"
#include "support/test_support.h"
#include "support/xmlsec_options_env.h"

namespace tarvik::test {

// Runs body in a fresh copy of the test program, for scenarios that need a process in which no
// library was loaded yet. body returns its failures as text, empty for success.
template <class Body>
void InFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty()) std::cerr << failure;
            std::exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// One failure line when ok is false.
inline std::string Expect(bool ok, const std::string& what) {
    return ok ? "" : what + "\n";
}

}  // namespace tarvik::test
