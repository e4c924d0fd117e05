/*
 * Checks that the parallel sort leaves exactly the sequence std::sort does. Each list is built
 * from a fixed seed and copied, one copy goes through each sort, and the results are compared by
 * key and by starting position. Worker counts, sizes and key patterns are all crossed.
 */
#include "rtl/parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/parallel.h"

namespace {

// A key compared on its own, and where it started: equal keys show whether ties came out in the
// same order.
struct Item {
  int32_t key;
  uint32_t from;
};

bool keyAbove(const Item& a, const Item& b) { return a.key > b.key; }

std::vector<Item> items(size_t n, const std::string& shape) {
  std::vector<Item> v(n);
  uint32_t s = 12345;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    int32_t key = 0;
    // Dropping the low 8 bits leaves keys from 0 to 16777215, so the cast cannot turn negative.
    if (shape == "random") key = int32_t(s >> 8);
    else if (shape == "few keys") key = int32_t((s >> 16) % 5);
    else if (shape == "all equal") key = 7;
    else if (shape == "rising") key = int32_t(i / 3);
    else if (shape == "falling") key = -int32_t(i / 3);
    else if (shape == "organ pipe") key = int32_t(std::min(i, n - i) / 2);
    v[i] = {key, uint32_t(i)};
  }
  return v;
}

TEST(ParallelSort, GivesStdSortsOrderTiesIncluded) {
  for (const int workers : {1, 3, 8}) {
    rtl::setWorkerCount(workers);
    for (const size_t n : {size_t(0), size_t(1), size_t(2), size_t(17), size_t(1000), size_t(70000), size_t(300000)})
      for (const std::string shape : {"random", "few keys", "all equal", "rising", "falling", "organ pipe"}) {
        std::vector<Item> expected = items(n, shape), got = expected;
        // std::sort promises no order for equal keys, so the reference is its actual result, not
        // the input order of ties.
        std::sort(expected.begin(), expected.end(), keyAbove);
        rtl::parallelSort(got.begin(), got.end(), keyAbove);
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = got[i].key == expected[i].key && got[i].from == expected[i].from;
        EXPECT_TRUE(same) << shape << ", " << n << " items, " << workers << " workers";
      }
  }
  // The worker count outlives the test, so the default is put back.
  rtl::setWorkerCount(0);
}

}  // namespace
