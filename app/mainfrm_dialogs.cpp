// Tfrmmain: the small windows it opens, each a new modal instance that goes
// when it closes.
#include "pas_mainfrm.h"

#include "pas_game.h"
#include "pas_settings.h"

namespace nivora {

void Tfrmmain::N15Click()
{
    TForm7 settings(*this, this);
    settings.exec();
}

void Tfrmmain::addgameClick()
{
    TForm5 games(*this, this);
    games.exec();
}

} // namespace nivora
