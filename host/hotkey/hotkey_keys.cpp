// SPDX-License-Identifier: MIT
#include "hotkey_keys.h"

#include <X11/keysym.h>

namespace nivora {

namespace {

struct Key
{
    const char16_t *name;
    std::uint32_t keysym;
};

constexpr Key keys[] = {
    { u"F6", XK_F6 },
    { u"F7", XK_F7 },
    { u"F8", XK_F8 },
    { u"F9", XK_F9 },
    { u"F10", XK_F10 },
    { u"F11", XK_F11 },
    { u"F12", XK_F12 },
    { u"HOME", XK_Home },
    { u"END", XK_End },
};

} // namespace

QStringList hotkeyNames()
{
    QStringList names;
    for (const Key &k : keys)
        names.append(QString::fromUtf16(k.name));
    return names;
}

std::optional<std::uint32_t> hotkeyKeysym(const QString &name)
{
    for (const Key &k : keys)
        if (name == QStringView(k.name))
            return k.keysym;
    return std::nullopt;
}

} // namespace nivora
