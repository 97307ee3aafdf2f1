#pragma once
// Objects of registered in-process servers, with Windows names and meanings. A ProgID names a
// class (HKEY_CLASSES_ROOT\<ProgID>\CLSID), a class names its library (the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32), and the library's DllGetClassObject hands out
// the class factory. A library loaded here stays loaded until CoFreeUnusedLibraries finds that
// its DllCanUnloadNow allows unloading, so it outlives every object made from it.
//
// Each step fails with its own result, so a host can say which one failed:
//   CO_E_CLASSSTRING      the ProgID is not registered (or names no valid CLSID)
//   REGDB_E_CLASSNOTREG   the class is not registered as an in-process server
//   CO_E_DLLNOTFOUND      the registered library cannot be loaded
//   CO_E_ERRORINDLL       the library has no DllGetClassObject
//   0x8007xxxx            the registry cannot be read (HRESULT_FROM_WIN32 of its error)
// and beyond these, whatever the library's DllGetClassObject and its factory return.

#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

// The entry points of an in-process server library.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

// The CLSID registered for a ProgID. E_INVALIDARG for a null argument; *lpclsid is written only
// on success.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);

// The class object of a registered in-process server, through QueryInterface for riid. Only
// in-process servers exist: a context without CLSCTX_INPROC_SERVER gives REGDB_E_CLASSNOTREG.
// pServerInfo is for remote servers and must be null. E_INVALIDARG for a null ppv or a
// pServerInfo; *ppv is null on every failure.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pServerInfo, REFIID riid, void** ppv);

// A new object of the class through its class object's CreateInstance. *ppv is null on every
// failure.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

// Unloads every library loaded by CoGetClassObject whose DllCanUnloadNow answers S_OK; a library
// without DllCanUnloadNow stays loaded.
void CoFreeUnusedLibraries();
