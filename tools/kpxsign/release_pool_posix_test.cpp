#include "tools/kpxsign/release_pool_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

// Every descriptor handed over is closed by the time the pool is gone,
// whatever the number of threads (none: the caller's own), and more of them
// than the pool lets wait at once.
TEST(ReleasePool, ClosesEveryDescriptorItIsHanded) {
  for (unsigned threads : {0u, 1u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<int> descriptors;
    for (int i = 0; i < 200; ++i) {
      descriptors.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
      ASSERT_GE(descriptors.back(), 0);
    }
    {
      ReleasePool pool(threads);
      pool.Release(-1);
      for (int descriptor : descriptors) pool.Release(descriptor);
    }
    int open = 0;
    for (int descriptor : descriptors) open += fcntl(descriptor, F_GETFD) != -1;
    EXPECT_EQ(0, open);
  }
}

}  // namespace
