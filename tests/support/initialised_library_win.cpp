// Linked into a test program, makes every test of it run with the OS support
// library attached and initialised (the file layer, the digests and the
// verifier need it).
#include <gtest/gtest.h>

#include "cmnos/cmnos_win.h"

namespace {

class InitialisedLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(kpxcmnosDllMain(CMNOS_REASON_ATTACH), 0u);
    ASSERT_EQ(cmnisInit(), 0u);
  }
  void TearDown() override {
    EXPECT_EQ(cmnosFree(), 0u);
    EXPECT_EQ(kpxcmnosDllMain(CMNOS_REASON_DETACH), 0u);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InitialisedLibrary);

}  // namespace
