#pragma once
// The text form of the registry file (see README.md): a header record, one `key` record per key
// with its full path, the key's `value` records after it, and an `end` record, so that a file cut
// short is told from a whole one.

#include "platform/registry/registry_tree.h"

#include <string>
#include <string_view>

std::string FormatRegistryText(const RegistryKey& root);

// false for anything but a whole, well-formed file (root is then unchanged).
bool ParseRegistryText(std::string_view text, RegistryKey& root);
