#include "tools/pkcs11/pkcs11_types.h"

#include <gtest/gtest.h>

#include <cstddef>

// Modules on the build host keep the structures' natural layout: packed, the
// function list's entries would be read from the wrong offsets.
TEST(Pkcs11Types, NaturalLayoutAsHostModulesHave) {
  EXPECT_EQ(alignof(void*), offsetof(CK_FUNCTION_LIST, C_Initialize));
  EXPECT_EQ(alignof(CK_ULONG), alignof(CK_ATTRIBUTE));
  EXPECT_EQ(sizeof(CK_ULONG), offsetof(CK_ATTRIBUTE, pValue));
}
