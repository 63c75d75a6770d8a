// SPDX-License-Identifier: MIT
// Tfrmmain: the small windows it opens, each a new modal instance that goes
// when it closes.
#include "pas_mainfrm.h"

#include "game_window.h"
#include "password_window.h"
#include "register_window.h"
#include "settings_window.h"
#include "topup_window.h"

namespace nivora {

void Tfrmmain::N15Click()
{
    TForm7 settings(*this, this);
    settings.exec();
}

void Tfrmmain::N11Click()
{
    TForm2 form(this);
    form.exec();
}

void Tfrmmain::N3Click()
{
    TForm3 form(this);
    form.exec();
}

void Tfrmmain::N4Click()
{
    TForm4 form(this);
    form.exec();
}

void Tfrmmain::addgameClick()
{
    TForm5 games(*this, this);
    games.exec();
}

} // namespace nivora
