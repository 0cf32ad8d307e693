#pragma once

// A finding: what was wrong and the bytes it came from, shown escaped, then the abort that
// libFuzzer records the input for.

#include "platform/printable_bytes.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, koltar::printableBytes(detail).constData());
    std::abort();
}
