#pragma once
// Connects the window's update and restore controls to the firmware update import and the
// restores: the window's hooks, its key state for the service file choice, its restore button
// and its close after an update that ends the program.
#include <string>

#include "gui/tarvik_set.h"
#include "update/box_restore.h"

namespace tarvik {

class TErr;

class TUpdateWiring {
  public:
    // programFile: the running program, which an update package may replace.
    TUpdateWiring(CardSession& session, TErr& err, bool serviceMode, std::string programFile);
    TUpdateWiring(const TUpdateWiring&) = delete;
    TUpdateWiring& operator=(const TUpdateWiring&) = delete;

    // Sets CheckBoxDataFile, SysUpdate, ReadFromData and ServiceRestore; the wiring must
    // outlive the window.
    void FillHooks(TTarvikSetHooks& hooks);

    TBoxRestore& Restore() { return restore_; }

  private:
    CardSession& session_;
    TErr& err_;
    std::string programFile_;
    TTarvikSet* window_ = nullptr;  // known from the window's start-up check on
    TBoxRestore restore_;
};

}  // namespace tarvik
