#pragma once
// The message of the host::Error an action raises; empty when it raises none.
#include "host/util/Errors.h"

#include <QString>

#include <functional>

namespace testsupport {

inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const host::Error& e) {
        return e.message();
    }
    return QString();
}

} // namespace testsupport
