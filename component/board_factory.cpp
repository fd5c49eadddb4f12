#include "component/board_factory.h"

#include "component/remote/remote_board.h"
#include "component/softboard/board_settings.h"
#include "component/softboard/soft_board.h"

std::unique_ptr<Ramalix> createBoard()
{
    // Which board it is is read once: a window stays on the board it was opened on.
    if (std::optional<bina::remote::RemoteSettings> remote =
            bina::remote::readRemoteSettings(bina::softboard::defaultSettingsPath()))
        return std::make_unique<bina::remote::RemoteBoard>(std::move(*remote));
    return std::make_unique<bina::softboard::SoftBoard>();
}
