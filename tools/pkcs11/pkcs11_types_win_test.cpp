#include "tools/pkcs11/pkcs11_types.h"

#include <gtest/gtest.h>

#include <cstddef>

// Windows modules are built with the structures packed to 1 byte: a gap
// after the function list's version would shift every entry called through it.
TEST(Pkcs11Types, PackedToOneByteAsWindowsModulesAre) {
  EXPECT_EQ(2u, offsetof(CK_FUNCTION_LIST, C_Initialize));
  EXPECT_EQ(1u, alignof(CK_FUNCTION_LIST));
  EXPECT_EQ(1u, alignof(CK_ATTRIBUTE));
  EXPECT_EQ(4u, offsetof(CK_ATTRIBUTE, pValue));
  EXPECT_EQ(160u, sizeof(CK_TOKEN_INFO));
}
