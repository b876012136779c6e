// The open shop driven by a headless script, for the tests of what the shop
// takes from keys and from computer seats.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "platform/platform.h"
#include "shop/shop.h"

namespace duel {

// Runs the shop with keys arriving as the script says (times in ms from now).
// StartScript resets the machine but keeps the game state the test set up; a
// shop that never closes ends the process when the script runs out, failing
// the test.
inline void RunShopWith(const std::string& scriptText, std::FILE* sink) {
  headless::Script script;
  std::string error;
  ASSERT_TRUE(headless::ParseScript(scriptText + "\nwait 60000 ms\n", script, error)) << error;
  headless::StartScript(script, sink);
  DetectAdapter();
  VisitShop();
}

}  // namespace duel
