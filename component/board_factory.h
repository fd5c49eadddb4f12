#pragma once

#include "component/ramalix.h"

#include <memory>

// Creates the board the program talks to (vlib), with the board's own saved settings: our software
// board, or another machine's bina-board when softboard.ini says [board] remote=.
std::unique_ptr<Ramalix> createBoard();
