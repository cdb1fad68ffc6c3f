/*
 * Turns any caught exception into user text, preferring an Error's own message.
 */
#include "host/util/Errors.h"

namespace host {

QString describeException(const std::exception& e)
{
    if (auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

} // namespace host
