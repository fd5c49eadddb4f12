#pragma once

#include <QRect>

// The window is laid out in twips; 15 twips make one pixel at 96 dpi (rounded to the nearest).
constexpr int twipsToPixels(int twips)
{
    return (twips + 7) / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}
