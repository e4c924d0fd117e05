/*
 * Checks looking up named resources in the asset bundle: through the shared instance, from several
 * threads at once on one opened bundle, and after a failed open. The entry BundleCheck, whose text
 * is known, serves as the probe.
 */
#include "rtl/resource_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kBundleCheck = "Pictaverne asset bundle check 1\n";

std::string text(const std::optional<std::vector<uint8_t>>& data) {
  return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// The bundle the build made, found the way the program finds it (here through the override).
TEST(ResourceBundle, InstanceFindsTheBuiltBundle) {
  ::setenv("PICTAVERNE_ASSETS", PV_ASSET_BUNDLE, 1);
  const auto& bundle = rtl::ResourceBundle::instance();
  ASSERT_TRUE(bundle.isOpen()) << bundle.error();
  EXPECT_EQ(text(bundle.find("BundleCheck")), kBundleCheck);
  const auto names = bundle.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "BundleCheck"), names.end());
  EXPECT_FALSE(bundle.find("NoSuchResource"));
}

TEST(ResourceBundle, ConcurrentLookups) {
  rtl::ResourceBundle bundle;
  ASSERT_TRUE(bundle.open(PV_ASSET_BUNDLE)) << bundle.error();
  std::vector<std::thread> threads;
  // Each thread adds to its own element and the counts are read after the joins, so no lock is
  // needed. A matching lookup adds 1, giving 200 per thread.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) good[size_t(t)] += text(bundle.find("BundleCheck")) == kBundleCheck;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, std::vector<int>(4, 200));
}

TEST(ResourceBundle, MissingBundleReportsItsPath) {
  rtl::ResourceBundle bundle;
  EXPECT_FALSE(bundle.open("/nonexistent/pictaverne-assets.zip"));
  EXPECT_NE(bundle.error().find("/nonexistent/pictaverne-assets.zip"), std::string::npos) << bundle.error();
  // After a failed open the bundle can still be asked: it finds nothing and lists no names.
  EXPECT_FALSE(bundle.find("BundleCheck"));
  EXPECT_TRUE(bundle.names().empty());
}

}  // namespace
