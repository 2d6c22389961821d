// The player's coins and diamonds, kept in the stored settings under "Coins"
// and "Diamonds" so that they outlast scene reloads and the application.
// Every operation starts from the stored balance, never from the fields,
// so changes made elsewhere in the store are respected. Nothing checks that
// a balance suffices: whoever offers an exchange decides that beforehand.
// The scene's state machines call these operations by name.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class Coins_Save : public engine::Component {
public:
    std::int32_t CoinsToAdd = 0;      // amount of the last AddCoins or MinusCoins
    std::int32_t CoinsAmount = 0;     // coin balance last written here (not read back)
    std::int32_t DiamondsToAdd = 0;   // amount of the last AddDiamonds or MinusDiamonds
    std::int32_t DiamondsAmount = 0;  // diamond balance last written here (not read back)

    // Coin packs: coins gained and diamonds spent.
    std::int32_t BuyCoinsSmallAmount = 1000;
    std::int32_t BuyCoinsSmallDiamondAmount = 1;
    std::int32_t BuyCoinsMediumAmount = 11000;
    std::int32_t BuyCoinsMediumDiamondAmount = 10;
    std::int32_t BuyCoinsBigAmount = 120000;
    std::int32_t BuyCoinsBigDiamondAmount = 100;
    std::int32_t BuyCoinsMassiveAmount = 700000;
    std::int32_t BuyCoinsMassiveDiamondAmount = 500;

    // Diamond packs: diamonds added.
    std::int32_t BuyDiamondsSmallAmount = 10;
    std::int32_t BuyDiamondsMediumAmount = 53;
    std::int32_t BuyDiamondsBigAmount = 110;
    std::int32_t BuyDiamondsVeryBigAmount = 230;
    std::int32_t BuyDiamondsUltraBigAmount = 600;
    std::int32_t BuyDiamondsMassiveAmount = 1500;

    void AddCoins(std::int32_t howMuch);
    void MinusCoins(std::int32_t howMuch);
    void AddDiamonds(std::int32_t howMuch);
    void MinusDiamonds(std::int32_t howMuch);

    void BuyCoinsSmall();
    void BuyCoinsMedium();
    void BuyCoinsBig();
    void BuyCoinsMassive();

    void BuyDiamondsSmall();
    void BuyDiamondsMedium();
    void BuyDiamondsBig();
    void BuyDiamondsVeryBig();
    void BuyDiamondsUltraBig();
    void BuyDiamondsMassive();

    static void registerClass(engine::Registry& registry);

private:
    void buyCoins(std::int32_t coins, std::int32_t diamondPrice);
    void buyDiamonds(std::int32_t diamonds);
};
