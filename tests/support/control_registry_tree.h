/*
 * Builds the registry entries that the control's registration is expected to leave for the library
 * at module, as "key" and "key | value = data" lines, with module filled into the InprocServer32
 * and ToolboxBitmap32 values.
 */
#pragma once
// What the control's two registration scripts (control/resources: the AppID script and the class
// script) leave in the registry for the library at module, as DumpRegistry lists it.

#include <string>
#include <vector>

inline std::vector<std::string> ControlScriptsTree(const std::string& module)
{
    // The same GUID fills the AppID values and the TypeLib value, so a change to it changes all of
    // those lines together.
    const std::string appId = "{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}"; // also the LIBID
    const std::string clsid = "{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}";
    const std::string progId = "VormelMP4IPControl.VormelIPControl";
    // The versioned ProgID is the base one plus ".3"; CLSID\ProgID and CurVer name it, while
    // VersionIndependentProgID names the base one.
    const std::string versionedProgId = progId + ".3";
    const std::string c = "CLSID\\" + clsid;
    // Each key line comes before its value lines, and a parent key such as "CLSID" comes before
    // its subkeys; a test comparing lists in order depends on this order.
    return {
        "AppID",
        "AppID\\VormelMP4IPControl.DLL",
        "AppID\\VormelMP4IPControl.DLL | AppID = " + appId,
        "AppID\\" + appId,
        "AppID\\" + appId + " | @ = VormelMP4IPControl",
        "CLSID",
        c,
        c + " | @ = VormelMP4IPCameraControl Object",
        c + " | AppID = " + appId,
        c + "\\Control",
        c + "\\InprocServer32",
        c + "\\InprocServer32 | @ = " + module,
        c + "\\InprocServer32 | ThreadingModel = apartment",
        c + "\\MiscStatus",
        c + "\\MiscStatus | @ = 0",
        c + "\\MiscStatus\\1",
        c + "\\MiscStatus\\1 | @ = 131473",
        c + "\\ProgID",
        c + "\\ProgID | @ = " + versionedProgId,
        c + "\\ToolboxBitmap32",
        c + "\\ToolboxBitmap32 | @ = " + module + ", 1",
        c + "\\TypeLib",
        c + "\\TypeLib | @ = " + appId,
        c + "\\Version",
        c + "\\Version | @ = 1.0",
        c + "\\VersionIndependentProgID",
        c + "\\VersionIndependentProgID | @ = " + progId,
        progId,
        progId + " | @ = VormelMP4IPCameraControl Object",
        progId + "\\CLSID",
        progId + "\\CLSID | @ = " + clsid,
        progId + "\\CurVer",
        progId + "\\CurVer | @ = " + versionedProgId,
        versionedProgId,
        versionedProgId + " | @ = VormelMP4IPCameraControl Object",
        versionedProgId + "\\CLSID",
        versionedProgId + "\\CLSID | @ = " + clsid,
    };
}
