// SPDX-License-Identifier: MIT
// What the fuzz targets share: a Qt application object for the code that
// needs one, a reader that carves a few choices off the front of an input,
// and a check that keeps the input when a property of the code fails.
#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// One QCoreApplication for the whole run, made on first use. It is never
// destroyed: libFuzzer leaves through exit(), and the pointer keeps it
// reachable, so the leak checker does not count it.
inline void ensureCoreApplication()
{
    static QCoreApplication *app = [] {
        static int argc = 1;
        static char name[] = "nivora-fuzz";
        static char *argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
}

// A property of the code under test does not hold: say which and abort,
// which libFuzzer reports as a crash and saves the input for.
[[noreturn]] inline void failed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

// The input as bytes, with a few leading bytes taken off as choices.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(reinterpret_cast<const char *>(data))
        , m_size(size)
    {
    }

    // The next byte, or 0 once the input is used up.
    uint8_t takeByte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return uint8_t(*m_data++);
    }

    // Everything up to the next `separator` (which is dropped), or the rest.
    QByteArray takeUntil(char separator)
    {
        size_t n = 0;
        while (n < m_size && m_data[n] != separator)
            ++n;
        QByteArray piece(m_data, qsizetype(n));
        const size_t used = n < m_size ? n + 1 : n;
        m_data += used;
        m_size -= used;
        return piece;
    }

    QByteArray rest()
    {
        QByteArray all(m_data, qsizetype(m_size));
        m_data += m_size;
        m_size = 0;
        return all;
    }

private:
    const char *m_data;
    size_t m_size;
};

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::failed(#condition, __FILE__, __LINE__);                                                            \
    } while (false)
