// SPDX-License-Identifier: MIT
// User names and passwords that pppd's options-file syntax could misread:
// quotes, escapes, comment and shell characters, option names, Unicode and
// the longest value pppd keeps. All of them are legal credentials and must
// reach pppd unchanged.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace nivora::test {

inline QList<QPair<const char *, QString>> hostileCredentials()
{
    using namespace Qt::StringLiterals;
    return {
        {"domain backslash", u"DOMAIN\\alice"_s},
        {"double quote", u"a\"b"_s},
        {"lone double quote", u"\""_s},
        {"comment", u"#x"_s},
        {"comment after a blank", u"a #x"_s},
        {"command substitution", u"$(id)"_s},
        {"blank", u"a b"_s},
        {"single quotes", u"'q'"_s},
        {"four backslashes", u"\\\\\\\\"_s},
        {"trailing backslash", u"abc\\"_s},
        {"escaped quote", u"\\\""_s},
        {"escape sequences", u"\\n\\t\\s\\x41\\101"_s},
        {"unicode", u"é中文"_s},
        {"shell command", u";touch /tmp/x"_s},
        {"option name", u"pty"_s},
        {"option injection", u"x\" pty \"/bin/sh"_s},
        {"leading dash", u"-x"_s},
        {"255 bytes", QString(255, u'a')},
        {"255 bytes of CJK", QString(85, QChar(0x6587))},
        {"255 bytes of backslashes", QString(255, u'\\')},
    };
}

} // namespace nivora::test
