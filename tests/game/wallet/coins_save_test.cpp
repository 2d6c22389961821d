/*
 * Runs the wallet component inside a started engine: balances are put into the settings file, an
 * operation is called, and then both the settings store and the wallet's public fields are read
 * back. The store is the authority, and each operation starts from it, while the fields only
 * mirror the last write. Adding and subtracting also record the amount they were given, which the
 * packs leave alone. Balances are not clamped at either end.
 */
#include "wallet/Coins_Save.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "support/scene_fixture.h"
#include "setup/game_setup.h"
#include "shared/GameWorld.h"

namespace {

constexpr const char* kWalletScene = R"({ "name": "wallet", "objects": [
    { "name": "Wallet", "components": [ { "class": "Coins_Save" } ] } ] })";

class WalletTest : public SceneFixture {
protected:
    // Starts with the given balances in the store (nullopt: nothing stored).
    void startWith(std::optional<std::int32_t> coins, std::optional<std::int32_t> diamonds,
                   const std::string& scene = kWalletScene) {
        // A key is written only for a balance that is given, so that absence can be told from a
        // stored 0. The file has to be in place before start() for the engine to come up with it.
        std::string settings = "{";
        if (coins) settings += "\"Coins\": " + std::to_string(*coins);
        if (coins && diamonds) settings += ", ";
        if (diamonds) settings += "\"Diamonds\": " + std::to_string(*diamonds);
        settings += "}";
        writeFile("data/settings.json", settings);
        start(scene, [this](engine::Registry& r) {
            registerGameComponents(r);
            GameWorld::Bind(*engine);
        });
    }
    Coins_Save& wallet() { return first<Coins_Save>(); }
    std::optional<std::int32_t> stored(const char* key) {
        // Reports a missing key as nullopt, which a plain getInt would hide behind its fallback.
        // The -999 is therefore not expected to come back.
        if (!engine->settings().hasKey(key)) return std::nullopt;
        return engine->settings().getInt(key, -999);
    }
};

TEST_F(WalletTest, AmountOperationsStartFromTheStoredBalance) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> coins, diamonds;  // stored before
        std::function<void(Coins_Save&)> op;
        std::optional<std::int32_t> coinsAfter, diamondsAfter;
        std::int32_t coinsToAdd, coinsAmount, diamondsToAdd, diamondsAmount;  // fields after
    };
    // The fields hold the amount as passed in and the new balance: MinusCoins(10) on 4 leaves
    // CoinsToAdd 10 and CoinsAmount -6. The other currency's fields keep 0, and its key stays
    // absent if it was not stored. Adding 1 to 2147483647 must give -2147483648.
    const Case cases[] = {
        {"AddCoins on nothing stored", {}, {}, [](Coins_Save& w) { w.AddCoins(5); }, 5, {}, 5, 5, 0, 0},
        {"MinusDiamonds on nothing stored goes negative", {}, {}, [](Coins_Save& w) { w.MinusDiamonds(2); }, {}, -2,
         0, 0, 2, -2},
        {"AddCoins with a negative amount lowers", 10, {}, [](Coins_Save& w) { w.AddCoins(-3); }, 7, {}, -3, 7, 0, 0},
        {"MinusCoins below zero is stored", 4, 9, [](Coins_Save& w) { w.MinusCoins(10); }, -6, 9, 10, -6, 0, 0},
        {"AddDiamonds on a stored balance", 1, 40, [](Coins_Save& w) { w.AddDiamonds(2); }, 1, 42, 0, 0, 2, 42},
        {"AddCoins past the top wraps, unclamped", std::numeric_limits<std::int32_t>::max(), {},
         [](Coins_Save& w) { w.AddCoins(1); }, std::numeric_limits<std::int32_t>::min(), {}, 1,
         std::numeric_limits<std::int32_t>::min(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous engine goes before the settings file is rewritten, so that each case starts
        // from its own balances only.
        engine.reset();
        startWith(c.coins, c.diamonds);
        c.op(wallet());
        EXPECT_EQ(stored("Coins"), c.coinsAfter);
        EXPECT_EQ(stored("Diamonds"), c.diamondsAfter);
        EXPECT_EQ(wallet().CoinsToAdd, c.coinsToAdd);
        EXPECT_EQ(wallet().CoinsAmount, c.coinsAmount);
        EXPECT_EQ(wallet().DiamondsToAdd, c.diamondsToAdd);
        EXPECT_EQ(wallet().DiamondsAmount, c.diamondsAmount);
    }
}

TEST_F(WalletTest, PacksExchangeAndAddAtTheirAmounts) {
    struct Case {
        const char* op;
        std::optional<std::int32_t> coins, diamonds;
        std::int32_t coinsAfter, diamondsAfter;
    };
    // Coin packs cost diamonds and are not refused when there are too few. BuyCoinsMedium on 5
    // coins and 10 diamonds gives 5 + 11000 = 11005 and 10 - 10 = 0. A missing balance counts as
    // 0, as in BuyCoinsSmall.
    const Case cases[] = {
        {"BuyCoinsSmall", {}, 0, 1000, -1},          // no diamonds: the balance goes negative
        {"BuyCoinsMedium", 5, 10, 11005, 0},
        {"BuyCoinsBig", 0, 250, 120000, 150},
        {"BuyCoinsMassive", 3, 600, 700003, 100},
        {"BuyDiamondsSmall", 8, 0, 8, 10},
        {"BuyDiamondsMedium", 8, 7, 8, 60},
        {"BuyDiamondsBig", 8, {}, 8, 110},
        {"BuyDiamondsVeryBig", 8, 1, 8, 231},
        {"BuyDiamondsUltraBig", 8, -600, 8, 0},
        {"BuyDiamondsMassive", 8, 2, 8, 1502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        engine.reset();
        startWith(c.coins, c.diamonds);
        wallet().CoinsToAdd = 77;
        wallet().DiamondsToAdd = 88;
        // Invoked by name, as the scene's state machines do.
        const engine::OperationInfo* op = wallet().classInfo().findOperation(c.op);
        ASSERT_NE(op, nullptr);
        op->invoke(wallet(), engine::OpArg{});
        EXPECT_EQ(stored("Coins").value_or(0), c.coinsAfter);
        EXPECT_EQ(stored("Diamonds"), c.diamondsAfter);
        EXPECT_EQ(wallet().DiamondsAmount, c.diamondsAfter);
        EXPECT_EQ(wallet().CoinsToAdd, 77) << "packs leave the amounts alone";
        EXPECT_EQ(wallet().DiamondsToAdd, 88);
    }
}

TEST_F(WalletTest, PackAmountsComeFromTheScene) {
    // Fields named in the scene replace the pack defaults: 0 + 25 coins and 50 - 7 = 43 diamonds,
    // then 43 + 3 = 46.
    startWith(0, 50, R"({ "name": "wallet", "objects": [ { "name": "Wallet", "components": [
        { "class": "Coins_Save", "BuyCoinsSmallAmount": 25, "BuyCoinsSmallDiamondAmount": 7,
          "BuyDiamondsMassiveAmount": 3 } ] } ] })");
    wallet().BuyCoinsSmall();
    EXPECT_EQ(stored("Coins"), 25);
    EXPECT_EQ(stored("Diamonds"), 43);
    wallet().BuyDiamondsMassive();
    EXPECT_EQ(stored("Diamonds"), 46);
}

TEST_F(WalletTest, FieldsStartOverAfterAReloadWhileTheBalanceStays) {
    startWith(0, 0);
    wallet().AddCoins(30);
    engine->reloadScene();
    frames(1);
    EXPECT_EQ(wallet().CoinsAmount, 0) << "a new wallet mirrors nothing until it writes";
    EXPECT_EQ(stored("Coins"), 30);
    // Someone else writes the balance; the next operation starts from it.
    engine->settings().setInt("Coins", 500);
    // 501 proves that the store is read afresh: working from the field's 0 would give 1, and from
    // the earlier balance 31.
    wallet().AddCoins(1);
    EXPECT_EQ(stored("Coins"), 501);
    EXPECT_EQ(wallet().CoinsAmount, 501);
}

}  // namespace
