#pragma once

#include "component/ramalix.h"

#include <memory>

// Creates the board the program talks to (vlib), with the board's own saved settings.
std::unique_ptr<Ramalix> createBoard();
