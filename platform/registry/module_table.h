#pragma once
// Loaded modules with Windows names and meanings. A module handle is the address at which the
// module's file is mapped (its ELF header), so a handle found by name, by an address inside the
// module or returned by LoadLibraryW is the same value. The table is the dynamic loader's own, so
// every shared object of the process is a module, and the program itself is the null name's module.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();

// Reasons of a library's DllMain.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Null: the program. A name holding a '/' is compared with each module's full path
// (GetModuleFileNameW), any other name with the last part of it; names are compared exactly, as
// Linux file names are. Null with ERROR_MOD_NOT_FOUND when no module matches.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is an address inside a loaded module
// (code or data) and the module holding it is found whatever its file is called. Without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module's load count is raised, to be lowered
// again with FreeLibrary. Other flags: ERROR_INVALID_PARAMETER.
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// The full path of the module's file as the system reports the mapping now (a file renamed after
// loading is reported under its new name); the program's for null. Returns the length without
// the terminating zero. A buffer too small receives the first nSize - 1 characters and a zero;
// the call then returns nSize and sets ERROR_INSUFFICIENT_BUFFER, so a caller grows its buffer
// until the result is below its size. 0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// dlopen (now, local) of the path; null with ERROR_MOD_NOT_FOUND when it fails.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Lowers the module's load count; the module is unloaded when nothing holds it any more.
BOOL FreeLibrary(HMODULE hLibModule);
// An exported symbol of that module itself (not of the libraries it uses); null with
// ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
