// The path of an open file with every link on the way resolved, in the form
// that is handed to the loader: a loaded module keeps that text as its file
// name, and a library's registration writes it into the registry.
#pragma once

#include <windows.h>

#include <string>

// Pure: "\\?\X:\rest" becomes "X:\rest" and "\\?\UNC\server\rest" becomes
// "\\server\rest" when the result fits in MAX_PATH (terminator included) and
// names the same file without the prefix (no empty, "." or ".." component, no
// component ending in a dot or a space, no reserved device name). Every other
// text comes back unchanged.
std::wstring OrdinaryPathForm(const std::wstring& finalPath);

// GetFinalPathNameByHandleW (normalised, with a drive letter) as the system
// gives it, "\\?\" prefix included; empty when the system cannot report it.
std::wstring QueryPrefixedFinalPath(HANDLE file);

// The same in its ordinary form.
std::wstring QueryFinalPath(HANDLE file);
