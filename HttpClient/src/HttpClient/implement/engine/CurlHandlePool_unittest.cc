#include "HttpClient/implement/engine/CurlHandlePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The handle given out is the one returned last (it holds the freshest connections), every
// release path gives it back, and no more than the capacity stays idle.
TEST(CurlHandlePoolTest, GivesTheLastReturnedHandleAndKeepsAtMostItsCapacity) {
  CurlHandlePool pool(2);
  CURL* first = nullptr;
  CURL* second = nullptr;
  {
    CurlHandle a = pool.Take();
    CurlHandle b = pool.Take();
    ASSERT_TRUE(a && b);
    first = a.get();
    second = b.get();
    a.Reset();  // returned first
  }             // `b` returned last, by its destructor
  EXPECT_EQ(pool.IdleCountForTesting(), 2u);
  {
    CurlHandle again = pool.Take();
    EXPECT_EQ(again.get(), second);
    CurlHandle moved = std::move(again);  // the move carries the way back
    EXPECT_FALSE(again);
    EXPECT_EQ(pool.IdleCountForTesting(), 1u);
  }
  EXPECT_EQ(pool.Take().get(), second);  // a temporary, returned at once
  {
    std::vector<CurlHandle> many;
    for (int i = 0; i < 4; ++i)
      many.push_back(pool.Take());
    EXPECT_EQ(many[1].get(), first);
  }
  EXPECT_EQ(pool.IdleCountForTesting(), 2u);
  EXPECT_TRUE(pool.Close(std::chrono::milliseconds(0)));
}

// Close refuses new handles and waits, bounded, for those out: one that comes back in time
// counts, one still out at the limit makes Close report it.
TEST(CurlHandlePoolTest, CloseWaitsBoundedForHandlesOut) {
  {
    CurlHandlePool pool(4);
    CurlHandle out = pool.Take();
    std::thread giver([&out] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      out.Reset();
    });
    EXPECT_TRUE(pool.Close(std::chrono::seconds(10)));
    giver.join();
    EXPECT_FALSE(pool.Take());
    EXPECT_EQ(pool.IdleCountForTesting(), 0u);
  }
  {
    CurlHandlePool pool(4);
    CurlHandle out = pool.Take();
    EXPECT_FALSE(pool.Close(std::chrono::milliseconds(20)));
    out.Reset();  // kept unreleased: the process would be ending
    EXPECT_EQ(pool.IdleCountForTesting(), 0u);
  }
}

}  // namespace
