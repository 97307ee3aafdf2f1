#pragma once
// The registry file: where it lives, reading it and changing it safely between processes.
// A change takes an exclusive lock (flock on "<file>.lock"), reads the file afresh, applies the
// change in memory and replaces the file atomically (temporary file, fsync, rename, fsync of the
// folder), so that concurrent writers all keep their changes and a crash leaves a whole file.

#include "platform/registry/registry_tree.h"
#include "platform/win32/win_types.h"

#include <functional>
#include <string>

// $VORMEL_REGISTRY; else "vormel/registry" under $XDG_DATA_HOME (when absolute) or under
// $HOME/.local/share. Empty when none of these is set.
std::string RegistryFilePath();

// The whole store; a missing file is an empty store. ERROR_REGISTRY_CORRUPT for a malformed or
// cut file, ERROR_CANTREAD / ERROR_CANTOPEN when it cannot be read.
LONG ReadRegistryFile(RegistryKey& root);

// Runs change over the current store under the lock and writes the result when change returns
// ERROR_SUCCESS and sets bChanged. Any error leaves the file as it was.
LONG ChangeRegistryFile(const std::function<LONG(RegistryKey& root, bool& bChanged)>& change);
