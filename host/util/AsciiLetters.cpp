#include "host/util/AsciiLetters.h"

#include <array>

namespace host {

const QString& asciiLetter(char c)
{
    static const std::array<QString, 128> letters = [] {
        std::array<QString, 128> all;
        for (char16_t code = 0; code < 128; ++code)
            all[code] = QString(QChar(code));
        return all;
    }();
    return letters[static_cast<unsigned char>(c) & 0x7f];
}

} // namespace host
