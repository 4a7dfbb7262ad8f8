// Unix symbolic links made from a test running under Wine. Wine shows a link
// to a folder as a reparse-point folder and resolves it on every open, but
// offers no Windows call that makes one, so the tests make them on the Unix
// side.
#pragma once

#include <string>

// Points `link` (a Windows path, created when missing) at the folder `target`
// with one atomic rename on the Unix side, and waits until that has happened.
// False when the Unix helper could not be started or did not finish in time.
bool PointUnixLink(const std::wstring& link, const std::wstring& target);

// Removes the link itself, never what it points at; waits until it is gone.
bool RemoveUnixLink(const std::wstring& link);

// Runs chmod with `mode` ("o+w", "755") on the Unix file behind `path`; Wine
// makes the DACL it reports up from that mode.
bool ChangeUnixMode(const std::wstring& path, const wchar_t* mode);
