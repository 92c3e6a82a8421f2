// The game state's feature set and the client version that clears it.
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/stdext/exception.h"

#include "client/game/game.h"
#include "client/game/game_config.h"

namespace {

// Walks one Game through enabling, disabling and reading features with client version changes in
// between. Moving to a different version empties the set, while setting the current version again
// leaves it alone. Feature 136 is accepted and 137 throws, which pins both sides of the limit.
TEST(GameFeatures, VersionChangesClearTheSet)
{
    // The ceiling goes up first because setClientVersion refuses a version above it, and 1098 has
    // to pass.
    g_gameConfig.setLastSupportedVersion(1500);
    Game game;
    game.setClientVersion(1098);
    game.enableFeature(Ksc::GameExtendedSprites);
    game.enableFeature(static_cast<Ksc::GameFeature>(136));
    EXPECT_TRUE(game.getFeature(Ksc::GameExtendedSprites));
    EXPECT_TRUE(game.getFeature(static_cast<Ksc::GameFeature>(136)));
    EXPECT_FALSE(game.getFeature(Ksc::GameIdleAnimations));
    game.disableFeature(static_cast<Ksc::GameFeature>(136));
    EXPECT_FALSE(game.getFeature(static_cast<Ksc::GameFeature>(136)));

    game.setClientVersion(1098);
    EXPECT_TRUE(game.getFeature(Ksc::GameExtendedSprites)) << "the same version changes nothing";
    game.setClientVersion(860);
    EXPECT_EQ(game.getClientVersion(), 860);
    EXPECT_FALSE(game.getFeature(Ksc::GameExtendedSprites)) << "a new version starts without features";

    EXPECT_THROW(game.getFeature(static_cast<Ksc::GameFeature>(137)), stdext::exception);
    EXPECT_THROW(game.enableFeature(static_cast<Ksc::GameFeature>(200)), stdext::exception);
}

} // namespace
