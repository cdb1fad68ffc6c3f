#pragma once
// Messages of the host program on its standard streams, always in UTF-8 (the texts carry accents).
#include <QString>

#include <cstdio>

namespace hostapp {

inline void printError(const QString& text)
{
    std::fprintf(stderr, "host: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

inline void printLine(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace hostapp
