#pragma once
// IEnumConnectionPoints over the connection points of a container, in the container's order. The
// enumerator holds a reference to each point (and so to its container); clones share the points
// and start where their original stood.

#include <vector>

#include "platform/com/control_interfaces.h"

// E_POINTER for a null ppEnum, E_OUTOFMEMORY.
HRESULT CreateConnectionPointEnumerator(std::vector<ComPtr<IConnectionPoint>> points, IEnumConnectionPoints** ppEnum);
