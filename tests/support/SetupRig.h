#pragma once
// The settings module started in a folder of its own, with the program's name and version and
// no file, alert or scripted answer left over from another test; the settings file is
// "Quellmar.set" there.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "IOFiles.h"
#include "ScriptedResponder.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"

namespace qm::test {

class SetupRig : public ::testing::Test {
protected:
  void SetUp() override {
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    InitModule_Buffer();
    InitModule_EncodeUt();
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
    qm::ClearKeptSectionLines();
    qm::ForgetDamagedSetupFile();
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    Assign_Strings(ProgramName_StimBase, "Quellmar");
    Assign_Strings(TextVersion_StimBase, "v1.0");
    InitModule_SetupProcs();
    SetSettingsFile(dir.file("Quellmar.set"));
  }
  void TearDown() override {
    Shutdown_SetupProcs();
    qm::platform::ResetFileCalls();
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
  }

  void SetSettingsFile(const std::string& path) {
    Assign_Strings(SettingsFile_StimBase, path.c_str(), int(path.size()) - 1);
  }

  TempDir dir;
};

}  // namespace qm::test
