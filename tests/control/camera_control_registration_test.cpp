// The control linked into a program (this test) with the library's resources: its module is the
// program, so it registers as a local server under the program's quoted path.
#include "control/camera_control.h"
#include "control/module.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(CameraControlRegistration, InAProgramTheClassIsALocalServerUnderTheQuotedPath)
{
    ScopedRegistryFile registry;
    // The running program's own path is the expected server path, because the module is the
    // program.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The module instance must be the program's own handle, not one of a separate library.
    ASSERT_EQ(CVormelMP4IPControlModule::GetModuleInstance(), GetModuleHandleW(nullptr));
    std::u16string path;
    ASSERT_EQ(CVormelMP4IPControlModule::GetModulePath(path), S_OK);
    EXPECT_EQ(ToUtf8(path), program);

    ASSERT_EQ(VormelMP4IPCameraControl::UpdateRegistry(TRUE), S_OK);
    const std::string c = "CLSID\\{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}";
    const Lines tree = DumpRegistry();
    // Each expected entry must appear as a whole line of the dump. The server path is quoted, and
    // the toolbox bitmap names resource 1 of the program.
    for (const std::string& line :
         {c + "\\LocalServer32 | @ = \"" + program + "\"", c + "\\LocalServer32 | ThreadingModel = apartment",
          c + "\\ToolboxBitmap32 | @ = \"" + program + "\", 1",
          c + "\\TypeLib | @ = {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}",
          c + " | AppID = {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}"})
        EXPECT_NE(std::find(tree.begin(), tree.end(), line), tree.end()) << line;
    // A class registered from a program must have no in-process server key.
    EXPECT_EQ(std::find(tree.begin(), tree.end(), c + "\\InprocServer32"), tree.end());

    ASSERT_EQ(VormelMP4IPCameraControl::UpdateRegistry(FALSE), S_OK);
    // Unregistering must remove everything under the class, leaving only the empty CLSID key.
    EXPECT_EQ(DumpRegistry(), Lines{"CLSID"});
}

} // namespace
