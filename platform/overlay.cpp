// The information overlay and the passing volume notice: lines of small block
// letters drawn with the renderer over the presented picture, so the frame
// itself never holds them.
#include "platform/platform.h"
#include "platform/sdlstate.h"
#include "platform/viewer.h"

#include <vector>

namespace {

// 3 x 5 glyphs, one row per entry, bit 2 the left column.
struct Glyph { char c; unsigned char rows[5]; };
// Characters missing from this table, space among them, are skipped when drawing but still take up
// a character cell.
const Glyph glyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'/', {1, 1, 2, 4, 4}},
    {'%', {5, 1, 2, 4, 5}},
};

// Lower-case letters are folded to capitals, because the table holds only capitals. The search is
// linear, and null means the character has no glyph.
const unsigned char* Find(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    for (const Glyph& g : glyphs)
        if (g.c == c)
            return g.rows;
    return nullptr;
}

}  // namespace

namespace {

// One line of text at row line (0 at the top) of the output.
void DrawLine(const char* text, int line, int dot)
{
    int length = 0;
    while (text[length])
        length++;
    const int advance = 4 * dot, margin = 2 * dot, top = line * (2 * margin + 5 * dot);
    std::vector<SDL_Rect> dots;
    for (int i = 0; i < length; i++) {
        const unsigned char* rows = Find(text[i]);
        if (!rows)
            continue;
        // Each set bit becomes one dot-sized square. Column x tests bit 4 >> x, so column 0 is the
        // left one.
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 3; x++)
                if (rows[y] & (4 >> x))
                    dots.push_back({margin + i * advance + x * dot, top + margin + y * dot, dot, dot});
    }
    // The backing strip covers every character cell, including skipped ones, plus a margin on each
    // side. For "AB" with dot 2, that is 2*4 + 2*8 = 24 pixels wide and 18 tall.
    const SDL_Rect backing{0, top, 2 * margin + length * advance, 2 * margin + 5 * dot};
    // Blending makes the black strip translucent (alpha 160) over the picture. Blending is
    // switched off again after the dots are drawn.
    SDL_SetRenderDrawBlendMode(sdl.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 160);
    SDL_RenderFillRect(sdl.renderer, &backing);
    SDL_SetRenderDrawColor(sdl.renderer, 255, 255, 160, 255);
    if (!dots.empty())
        SDL_RenderFillRects(sdl.renderer, dots.data(), (int)dots.size());
    SDL_SetRenderDrawBlendMode(sdl.renderer, SDL_BLENDMODE_NONE);
}

}  // namespace

// Draws over whatever the renderer already holds, so it must be called after the picture is copied
// in and before it is presented.
void DrawOverlay(int outputWidth, int outputHeight)
{
    const ViewerPlatform& v = viewerPlatform;
    if (!sdl.renderer || outputWidth <= 0)
        return;
    // Outputs 600 or more pixels tall get 3-pixel dots; smaller ones get 2-pixel dots.
    const int dot = outputHeight >= 600 ? 3 : 2;
    int line = 0;
    if (v.overlayOn && v.overlayText[0])
        DrawLine(v.overlayText, line++, dot);
    // The notice goes below the overlay line, or at the top when the overlay is off or empty. It
    // disappears once the wall clock passes noticeUntil.
    if (v.noticeText[0] && PlatformWallSeconds() < v.noticeUntil)
        DrawLine(v.noticeText, line, dot);
}
