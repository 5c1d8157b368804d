#pragma once
// How a platform::Result reads in a failed expectation: "absent", "done: value" or
// "failed: cause (detail)".
#include <gtest/gtest.h>

#include <ostream>

#include "platform/Result.h"

namespace tolvane::platform {

inline void PrintTo(const Failure& f, std::ostream* os) {
    *os << "failed: DbError " << static_cast<int>(f.error) << " (" << f.detail.toStdString() << ")";
}

template <class T>
void PrintTo(const Result<T>& r, std::ostream* os) {
    if (r.isAbsent()) *os << "absent";
    else if (r.isFailed()) PrintTo(r.failure(), os);
    else if constexpr (std::is_same_v<T, Unit>) *os << "done";
    else *os << "done: " << ::testing::PrintToString(r.value());
}

}  // namespace tolvane::platform
