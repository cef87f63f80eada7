#pragma once

#include "base/result.h"

// The answer of a read that a decision follows, with the database's text of a failure.
template <class T> using Result = BasicResult<T, QString>;
