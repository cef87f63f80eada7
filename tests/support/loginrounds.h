#pragma once

#include "login/authcrypto.h"

// Rounds of the operator login's key derivation for a test process that signs in only to reach
// what it tests: the same derivation at a small fraction of the program's cost. Called from the
// test's own set-up, before its first login is made; the program keeps AuthCrypto::kIterations.
inline constexpr int kTestDerivationRounds = 1000;

inline void useTestDerivationRounds()
{
    AuthCrypto::setIterations(kTestDerivationRounds);
}
