#pragma once
// Version information with Windows names and meanings, read from a module's file on disk: the
// resource of type RT_VERSION and number 1 holds a version block in our text form (README.md).
// GetFileVersionInfoW hands out that block in a binary form which VerQueryValueW answers from.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

// The size of the buffer GetFileVersionInfoW needs; 0 on failure with the reason as the last
// error: the errors of ReadModuleFileResource (module_file.h), or ERROR_INVALID_DATA for a
// malformed version block. *lpdwHandle, when given, is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, DWORD* lpdwHandle);

// Fills lpData with the version information; dwHandle is ignored. A buffer smaller than the size
// GetFileVersionInfoSizeW gave: FALSE with ERROR_INSUFFICIENT_BUFFER and nothing written.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);

// Queries, with names compared without case and backslashes as separators:
//   "\"                                   the VS_FIXEDFILEINFO; *puLen its size in bytes
//   "\VarFileInfo\Translation"            language and code-page WORD pairs; *puLen in bytes
//   "\StringFileInfo\<table>\<name>"      the string; *puLen in characters with the terminating zero
// FALSE (with *lplpBuffer null and *puLen 0) when the block has no such entry. The pointer points
// into pBlock.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);
