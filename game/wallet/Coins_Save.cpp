/*
 * Changes the coin and diamond balances in the stored settings. Plain additions and subtractions
 * go through applyAmount, which reads the store, computes with wrapping arithmetic, writes back
 * and mirrors the result in the component's fields. Packs go through buyCoins or buyDiamonds,
 * which do the same with amounts taken from the component's fields and leave the fields for the
 * last plain amount alone. Since each operation reads the store first, several components can work
 * on the same balances in turn.
 */
#include "wallet/Coins_Save.h"
#include "engine/core/field_codec.h"

#include "shared/StoredSettings.h"

namespace {
// These keys name the saved balances; changing one would leave the existing balance behind under
// the old key.
constexpr const char* kCoins = "Coins";
constexpr const char* kDiamonds = "Diamonds";

// Balances are plain 32-bit values that nothing clamps; beyond the range they
// wrap as two's complement instead of being undefined.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    // Unsigned addition wraps by definition, where signed overflow would be undefined: 2147483647
    // + 1 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
// A balance may go below zero: 0 - 1 passes through 4294967295 and comes back as -1.
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// One amount operation: remember the amount, start from the stored balance,
// store the result (the field mirrors what was written).
void applyAmount(const char* key, std::int32_t howMuch, bool add, std::int32_t& toAdd, std::int32_t& amount) {
    // `toAdd` holds the amount as passed, even for a subtraction, so its sign does not tell which
    // operation ran.
    toAdd = howMuch;
    // A balance with no stored value counts as 0.
    const std::int32_t stored = StoredSettings::GetInt(key, 0);
    // With 50 stored and an amount of 20 this gives 70 when adding and 30 when subtracting. A
    // negative amount turns the direction round.
    amount = add ? wrapAdd(stored, toAdd) : wrapSub(stored, toAdd);
    StoredSettings::SetInt(key, amount);
}
}  // namespace

// The last two arguments are the fields applyAmount fills; they must belong to the same currency
// as the key, or the fields would show the wrong balance.
void Coins_Save::AddCoins(std::int32_t howMuch) { applyAmount(kCoins, howMuch, true, CoinsToAdd, CoinsAmount); }
void Coins_Save::MinusCoins(std::int32_t howMuch) { applyAmount(kCoins, howMuch, false, CoinsToAdd, CoinsAmount); }
void Coins_Save::AddDiamonds(std::int32_t howMuch) {
    applyAmount(kDiamonds, howMuch, true, DiamondsToAdd, DiamondsAmount);
}
void Coins_Save::MinusDiamonds(std::int32_t howMuch) {
    applyAmount(kDiamonds, howMuch, false, DiamondsToAdd, DiamondsAmount);
}

// Exchanges diamonds for coins without asking whether the diamonds suffice. From 200 coins and 5
// diamonds, the small pack at its default values leaves 1200 coins and 4 diamonds; from 0 diamonds
// it would leave -1.
void Coins_Save::buyCoins(std::int32_t coins, std::int32_t diamondPrice) {
    DiamondsAmount = wrapSub(StoredSettings::GetInt(kDiamonds, 0), diamondPrice);
    CoinsAmount = wrapAdd(StoredSettings::GetInt(kCoins, 0), coins);
    // Both new balances are worked out before either is stored, and the fields already hold them
    // here.
    StoredSettings::SetInt(kCoins, CoinsAmount);
    StoredSettings::SetInt(kDiamonds, DiamondsAmount);
}

// Only adds: no coins are taken and no payment is checked here, so the caller must have settled
// that.
void Coins_Save::buyDiamonds(std::int32_t diamonds) {
    DiamondsAmount = wrapAdd(StoredSettings::GetInt(kDiamonds, 0), diamonds);
    StoredSettings::SetInt(kDiamonds, DiamondsAmount);
}

// Gain and price are read from the fields at each call, so values set through the registry apply.
// The defaults give 1000, 1100, 1200 and 1400 coins per diamond from the smallest pack to the
// largest.
void Coins_Save::BuyCoinsSmall() { buyCoins(BuyCoinsSmallAmount, BuyCoinsSmallDiamondAmount); }
void Coins_Save::BuyCoinsMedium() { buyCoins(BuyCoinsMediumAmount, BuyCoinsMediumDiamondAmount); }
void Coins_Save::BuyCoinsBig() { buyCoins(BuyCoinsBigAmount, BuyCoinsBigDiamondAmount); }
void Coins_Save::BuyCoinsMassive() { buyCoins(BuyCoinsMassiveAmount, BuyCoinsMassiveDiamondAmount); }

void Coins_Save::BuyDiamondsSmall() { buyDiamonds(BuyDiamondsSmallAmount); }
void Coins_Save::BuyDiamondsMedium() { buyDiamonds(BuyDiamondsMediumAmount); }
void Coins_Save::BuyDiamondsBig() { buyDiamonds(BuyDiamondsBigAmount); }
void Coins_Save::BuyDiamondsVeryBig() { buyDiamonds(BuyDiamondsVeryBigAmount); }
void Coins_Save::BuyDiamondsUltraBig() { buyDiamonds(BuyDiamondsUltraBigAmount); }
void Coins_Save::BuyDiamondsMassive() { buyDiamonds(BuyDiamondsMassiveAmount); }

// State machines find the operations by these strings, so renaming a method is harmless while its
// string stays the same.
void Coins_Save::registerClass(engine::Registry& registry) {
    registry.add<Coins_Save>("Coins_Save")
        .field("CoinsToAdd", &Coins_Save::CoinsToAdd)
        .field("CoinsAmount", &Coins_Save::CoinsAmount)
        .field("DiamondsToAdd", &Coins_Save::DiamondsToAdd)
        .field("DiamondsAmount", &Coins_Save::DiamondsAmount)
        .field("BuyCoinsSmallAmount", &Coins_Save::BuyCoinsSmallAmount)
        .field("BuyCoinsSmallDiamondAmount", &Coins_Save::BuyCoinsSmallDiamondAmount)
        .field("BuyCoinsMediumAmount", &Coins_Save::BuyCoinsMediumAmount)
        .field("BuyCoinsMediumDiamondAmount", &Coins_Save::BuyCoinsMediumDiamondAmount)
        .field("BuyCoinsBigAmount", &Coins_Save::BuyCoinsBigAmount)
        .field("BuyCoinsBigDiamondAmount", &Coins_Save::BuyCoinsBigDiamondAmount)
        .field("BuyCoinsMassiveAmount", &Coins_Save::BuyCoinsMassiveAmount)
        .field("BuyCoinsMassiveDiamondAmount", &Coins_Save::BuyCoinsMassiveDiamondAmount)
        .field("BuyDiamondsSmallAmount", &Coins_Save::BuyDiamondsSmallAmount)
        .field("BuyDiamondsMediumAmount", &Coins_Save::BuyDiamondsMediumAmount)
        .field("BuyDiamondsBigAmount", &Coins_Save::BuyDiamondsBigAmount)
        .field("BuyDiamondsVeryBigAmount", &Coins_Save::BuyDiamondsVeryBigAmount)
        .field("BuyDiamondsUltraBigAmount", &Coins_Save::BuyDiamondsUltraBigAmount)
        .field("BuyDiamondsMassiveAmount", &Coins_Save::BuyDiamondsMassiveAmount)
        .op("AddCoins", &Coins_Save::AddCoins)
        .op("MinusCoins", &Coins_Save::MinusCoins)
        .op("AddDiamonds", &Coins_Save::AddDiamonds)
        .op("MinusDiamonds", &Coins_Save::MinusDiamonds)
        .op("BuyCoinsSmall", &Coins_Save::BuyCoinsSmall)
        .op("BuyCoinsMedium", &Coins_Save::BuyCoinsMedium)
        .op("BuyCoinsBig", &Coins_Save::BuyCoinsBig)
        .op("BuyCoinsMassive", &Coins_Save::BuyCoinsMassive)
        .op("BuyDiamondsSmall", &Coins_Save::BuyDiamondsSmall)
        .op("BuyDiamondsMedium", &Coins_Save::BuyDiamondsMedium)
        .op("BuyDiamondsBig", &Coins_Save::BuyDiamondsBig)
        .op("BuyDiamondsVeryBig", &Coins_Save::BuyDiamondsVeryBig)
        .op("BuyDiamondsUltraBig", &Coins_Save::BuyDiamondsUltraBig)
        .op("BuyDiamondsMassive", &Coins_Save::BuyDiamondsMassive);
}
