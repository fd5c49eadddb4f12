#include "component/board_factory.h"

#include "component/softboard/soft_board.h"

std::unique_ptr<Ramalix> createBoard()
{
    return std::make_unique<bina::softboard::SoftBoard>();
}
