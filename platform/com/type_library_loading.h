#pragma once
// Type libraries at run time: ITypeLib over a description (platform/registry's
// type_library_description.h), loaded from resource "TYPELIB" 1 of a module file or through the
// library's registration.

#include "platform/com/type_info.h"

// A library over the description. E_INVALIDARG for a null out-pointer, E_OUTOFMEMORY.
HRESULT CreateTypeLibFromDescription(TypeLibDescription description, ITypeLib** pptlib);

// The library of the module file szFile: TYPE_E_CANTLOADLIBRARY when the file or its resource
// cannot be read, TYPE_E_UNSUPFORMAT when the description is malformed. *pptlib is null on every
// failure.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);

// The library registered for rguid (QueryPathOfRegTypeLib): TYPE_E_LIBNOTREGISTERED when no
// registration fits, else what loading the registered file gives.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
