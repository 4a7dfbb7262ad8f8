/*
 * Owns the security attributes built from an SDDL string and frees their descriptor with LocalFree
 * when destroyed.
 */
#include "cmnos/trust/protected_security_win.h"

#include <sddl.h>

SddlSecurity::SddlSecurity(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    attributes_.lpSecurityDescriptor = descriptor;
}

SddlSecurity::~SddlSecurity() {
  if (attributes_.lpSecurityDescriptor) LocalFree(attributes_.lpSecurityDescriptor);
}
