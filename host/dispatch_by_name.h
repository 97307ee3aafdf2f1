#pragma once
// Properties and methods of a control called by name through IDispatch (GetIDsOfNames, then
// Invoke), as a script host calls them, and their names as its type information gives them.

#include <string>
#include <string_view>

#include "platform/com/dispatch.h"

// Sets the property to value (DISPATCH_PROPERTYPUT with the named argument DISPID_PROPERTYPUT).
HRESULT PutByName(IDispatch* pDispatch, std::u16string_view name, const VARIANT& value);
// Reads a property or calls a method without arguments into result.
HRESULT GetByName(IDispatch* pDispatch, std::u16string_view name, CVariant& result);

// The names of the members of the dispatch interface as its type information (GetTypeInfo(0))
// gives them, in the order of the interface's table, each once (a property's get and put are one
// name), as UTF-8 separated by ';'.
HRESULT ReadMemberNames(IDispatch* pDispatch, std::string& names);

// "name=value": numbers in decimal as the VARIANT holds them (BOOL -1 or 0), or with bHex as
// 0x%08X; strings as UTF-8 without quotes. Other types give "name=?".
std::string FormatNameValue(std::string_view name, const VARIANT& value, bool bHex = false);
