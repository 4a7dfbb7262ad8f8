// The names a token key comes with, as each platform spells them. A URI is
// bytes (RFC 7512: ASCII, with percent escapes that stand for UTF-8 in a
// path); the files and modules it and the options name are opened by wide
// paths, as every file of the tools is.
#pragma once

#include <string>

// A URI given on the command line, or a path for a message: the build host's
// byte name, UTF-8 under Windows.
std::string TokenText(const std::wstring& text);

// A URI's module-path= or pin-source=, decoded, as a path to open.
std::wstring TokenPath(const std::string& bytes);

// $KPXSIGN_PKCS11_MODULE, or empty when it is not set.
std::wstring TokenModuleFromEnvironment();

// Whether a module's path names its folder (absolute, or relative with a
// separator: "./x.so", ".\\x.dll"), so that no search picks the file.
bool NamesItsFolder(const std::wstring& path);
