#pragma once
// A user data folder of the test program's own (XDG_DATA_HOME, inherited by the programs it
// starts): saves made by tests never reach the journal of prepared cards of the user running
// them. Removed when the object ends.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tarvik::test {

class TPrivateUserData {
  public:
    TPrivateUserData() {
        const char* tmp = getenv("TMPDIR");
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-test-data-XXXXXX";
        if (mkdtemp(dir_.data()) == nullptr) {
            dir_.clear();
            return;
        }
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    ~TPrivateUserData() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    TPrivateUserData(const TPrivateUserData&) = delete;
    TPrivateUserData& operator=(const TPrivateUserData&) = delete;

  private:
    std::string dir_;
};

}  // namespace tarvik::test
