/*
 * Keeps a grid of glyphs and colours and paints into a 32-bit surface the cells that changed or
 * still have renders to go. Formatted text passes through the escape parser into the glyph, colour
 * and attr planes, and the render compares these with the previous planes, draws, then copies them
 * over. The fill and mark routines spoil the previous planes to force a repaint, while the clear
 * routine makes both sides equal. The cursor is a small state machine in the same shared screen
 * state, advanced by the render. The font loader has to run first, since it allocates the planes
 * and writers and render return early without the glyph plane.
 */
#include "gui/cells.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "core/windows.h"
#include "gui/draw.h"

const char* const GUI_FONT_NAME = "vellantrope\\gui\\guidev4.fnt";

GuiCellScreen gui_cells;
GuiOrigin gui_origin = {0, 0, GUI_COLUMNS, GUI_ROWS};
int gui_redraw_count = 2;

uint32_t gui_palette_fg[16] = {0xFFFFFF, 0xFFA000, 0xA0E0FF, 0xA0FFCD, 0xCFE477, 0xD0D0D0, 0xFFECAB, 0x000000,
                               0xD1FDFB, 0xFF0BC8, 0xF1C44B, 0xBAFF00, 0x729370, 0xFFFFFF, 0xFFE0E0, 0x808080};
uint32_t gui_palette_bg[16] = {0x000000, 0xC08000, 0x808080, 0xFFA000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                               0xC00000, 0x008000, 0x0000C0, 0x00A0FF, 0xC600FF, 0x000000, 0xC0C0C0, 0xE8E8E8};

// The current and previous planes get equal values, so a render right after this finds no change
// and paints nothing.
static void planes_reset() {
    memset(gui_cells.glyph, 0xFF, GUI_CELLS);
    memset(gui_cells.prev_glyph, 0xFF, GUI_CELLS);
    memset(gui_cells.colour, 0, GUI_CELLS);
    memset(gui_cells.prev_colour, 0, GUI_CELLS);
    memset(gui_cells.attr, 0, GUI_CELLS);
}

// The glyph is placed one pixel in from the top and left, which leaves a one-pixel border for the
// outline on all four sides.
void gui_glyph_outline(const uint8_t* rows8, Picture* out) {
    picture_create8(out, 10, 10);
    uint8_t* p = (uint8_t*)out->pixels;
    if (!p) return;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            if (rows8[y] & (0x80 >> x)) p[(y + 1) * 10 + x + 1] = 255;
    // up, left, up-left, right, down, down-right: the outline leans to the lower right
    static const int nx[6] = {0, -1, -1, 1, 0, 1};
    static const int ny[6] = {-1, 0, -1, 0, 1, 1};
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            // Outline pixels are stored as 1 and so are not taken for glyph pixels later in the
            // same scan; the outline stays one pixel thick.
            if (p[y * 10 + x] != 255) continue;
            for (int k = 0; k < 6; k++) {
                int u = x + nx[k], v = y + ny[k];
                if (u < 0 || v < 0 || u >= 10 || v >= 10) continue;
                if (p[v * 10 + u] == 0) p[v * 10 + u] = 1;
            }
        }
}

int gui_font_load() {
    gui_cells.columns = GUI_COLUMNS;
    gui_cells.rows = GUI_ROWS;
    uint8_t** planes[5] = {&gui_cells.glyph, &gui_cells.colour, &gui_cells.prev_glyph, &gui_cells.prev_colour,
                           &gui_cells.attr};
    // A plane that exists already is reused, so a second load resets the contents without
    // allocating again.
    for (uint8_t** plane : planes)
        if (!*plane) alloc_mem(plane, GUI_CELLS);
    int ok = 1;
    for (uint8_t** plane : planes)
        if (!*plane) ok = 0;
    if (ok) planes_reset();

    int result = 0;
    uint8_t* data = nullptr;
    int size = file_load(GUI_FONT_NAME, &data);
    // A longer file is accepted, but only its first 2048 bytes are used: 256 glyphs of 8 rows, one
    // byte a row.
    if (size >= GUI_FONT_BYTES) {
        memcpy(gui_cells.font, data, GUI_FONT_BYTES);
    } else {
        // a short file would be read past its end: blank glyphs instead
        if (size >= 0) log_line("FILEREAD ERROR: %s is %d bytes, not %d", GUI_FONT_NAME, size, GUI_FONT_BYTES);
        memset(gui_cells.font, 0, GUI_FONT_BYTES);
        result = -1;
    }
    if (data) free_mem(&data);
    // Runs for a zeroed font too, so the outlined pictures match the font in use even after a
    // failed load.
    for (int g = 0; g < 256; g++) gui_glyph_outline(gui_cells.font + g * 8, &gui_cells.outlined[g]);
    gui_cells.cursor_column = gui_cells.cursor_row = 0;
    gui_cells.prev_cursor_column = gui_cells.prev_cursor_row = 0;
    gui_cells.cursor_drawn = gui_cells.cursor_enabled = 0;
    // A missing plane gives -1 even when the font itself was read.
    return ok ? result : -1;
}

void gui_cells_free() {
    free_mem(&gui_cells.glyph);
    free_mem(&gui_cells.colour);
    free_mem(&gui_cells.prev_glyph);
    free_mem(&gui_cells.prev_colour);
    free_mem(&gui_cells.attr);
    for (Picture& p : gui_cells.outlined) picture_free(&p);
}

// Cells hold palette indices and the render compares only those, so cells already painted keep the
// old colour until something makes them due again.
void gui_set_fg_color(int index, uint32_t value) {
    if (index >= 0 && index < 16) gui_palette_fg[index] = value;
}

void gui_set_bg_color(int index, uint32_t value) {
    if (index >= 0 && index < 16) gui_palette_bg[index] = value;
}

void gui_origin_full() { gui_origin = {0, 0, GUI_COLUMNS, GUI_ROWS}; }

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "~" or "#" group after its opening character: up to 8 characters before the closing one.
// Returns how many were collected; *closed tells whether the closing character follows them.
static int group_scan(const char* p, char close, int* closed) {
    // The limit of 8 fits the caller's 9-byte number buffer with its terminator. The scan stops at
    // the text's end, so reading p[n] afterwards stays inside the string.
    int n = 0;
    while (n < 8 && p[n] && p[n] != close) n++;
    *closed = p[n] == close;
    return n;
}

// Past an unclosed group: its characters and the one after them, but never past the end.
static const char* group_skip_unclosed(const char* p, int n) {
    // In "~12345678AB" the scan gives up after 8 characters, the A is dropped as well, and reading
    // resumes at B.
    p += n;
    return *p ? p + 1 : p;
}

void gui_cells_write(int column, int row, const char* text) {
    if (row < 0 || row >= GUI_ROWS || !gui_cells.glyph) return;
    // Colour and modes start at zero for each call; nothing carries over from an earlier text.
    uint8_t colour = 0, transparent = 0, force = 0;
    int digits = 0;
    int col = column;
    const char* p = text;
    auto put = [&](uint8_t glyph) {
        // Columns left of the screen are counted but not stored, so a text starting at -2 loses
        // its first two glyphs and the rest keep their places.
        if (col >= 0) {
            int i = row * GUI_COLUMNS + col;
            gui_cells.glyph[i] = glyph;
            gui_cells.colour[i] = colour;
            // A non-zero force puts a render count into the low bits, so the cell is drawn even
            // when its glyph and colour equal the previous ones.
            gui_cells.attr[i] = transparent | force;
        }
        col++;
    };
    // Text stops at the right edge; it never wraps into the next row.
    while (*p && col < GUI_COLUMNS) {
        char c = *p;
        if (c == '^') {
            char n = p[1];
            // A lone ^ at the end has no command character, and stepping over two would pass the
            // terminator.
            if (!n) break;
            p += 2;
            switch (n) {
            case '^': put('^'); break;
            // The mask keeps the count out of bit 7, which belongs to the transparent flag.
            case '+': force = (uint8_t)(gui_redraw_count & 127); break;
            case '-': force = 0; break;
            case '0': transparent = GUI_ATTR_TRANSPARENT; break;
            case '1': transparent = 0; break;
            // From here digits select glyphs 0 to 9 instead of their character codes: "^O12"
            // stores glyphs 1 and 2.
            case 'O': digits = 1; break;
            case 'o': digits = 0; break;
            default: break;
            }
            continue;
        }
        // This has to come before the group tests: "~~" would otherwise be a closed group with no
        // characters, which atoi turns into glyph 0.
        if ((c == '~' || c == '#') && p[1] == c) {
            put((uint8_t)c);
            p += 2;
            continue;
        }
        if (c == '~') {
            int closed;
            int n = group_scan(p + 1, '~', &closed);
            if (closed) {
                char number[9];
                memcpy(number, p + 1, n);
                number[n] = 0;
                // The number is cut to one byte: "~65~" gives glyph 65 and "~300~" gives 44. Text
                // that is no number gives 0.
                put((uint8_t)atoi(number));
                p += n + 2;
            } else {
                put(1);
                p = group_skip_unclosed(p + 1, n);
            }
            continue;
        }
        if (c == '#') {
            int closed;
            int n = group_scan(p + 1, '#', &closed);
            if (!closed) {
                p = group_skip_unclosed(p + 1, n);
                continue;
            }
            // "#1F#" gives colour 0x1F, background 1 and foreground 15. Characters after the
            // second are ignored, and a shorter group is skipped with the colour unchanged.
            if (n >= 2) {
                int hi = hex_digit(p[1]);
                int lo = hex_digit(p[2]);
                int v = (hi >= 0 ? hi : colour) << 4;
                if (lo >= 0) v |= lo;
                colour = (uint8_t)v;
            }
            p += n + 2;
            continue;
        }
        if (digits && c >= '0' && c <= '9')
            put((uint8_t)(c - '0'));
        else
            put((uint8_t)c);
        p++;
    }
}

// Returns the length of the formatted text, escape characters included, not the number of cells
// written. Text beyond 1023 characters is cut.
int gui_cells_printf(int column, int row, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    gui_cells_write(column, row, text);
    return n < (int)sizeof text ? n : (int)sizeof text - 1;
}

// Only the origin's column and row are applied; its columns and rows do not clip the text here.
int gui_printf(int column, int row, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    // the formatted text is never a format again: a "%" typed into it is a character
    return gui_cells_printf(gui_origin.column + column, gui_origin.row + row, "%s", text);
}

// The part of a cell rectangle on the screen; 0 when nothing is left.
static int cells_clip(int* column, int* row, int* width, int* height) {
    // Column -2 with width 5 becomes column 0 with width 3. A zero or negative size leaves
    // nothing, and the plane test below spares the callers their own.
    int x0 = *column < 0 ? 0 : *column, y0 = *row < 0 ? 0 : *row;
    int x1 = *column + *width, y1 = *row + *height;
    if (x1 > GUI_COLUMNS) x1 = GUI_COLUMNS;
    if (y1 > GUI_ROWS) y1 = GUI_ROWS;
    if (x1 <= x0 || y1 <= y0 || !gui_cells.glyph) return 0;
    *column = x0, *row = y0, *width = x1 - x0, *height = y1 - y0;
    return 1;
}

static void cells_dirty(int column, int row, int width, int height) {
    if (gui_windowed_on) gui_dirty_add(column * 8, row * 8, width * 8, height * 8);
}

// Clearing attr drops transparency and any count left over; the next render then sets a full count
// because the cell looks changed.
void gui_cells_fill(int column, int row, int width, int height, uint8_t glyph, uint8_t colour) {
    if (!cells_clip(&column, &row, &width, &height)) return;
    for (int y = row; y < row + height; y++)
        for (int x = column; x < column + width; x++) {
            int i = y * GUI_COLUMNS + x;
            gui_cells.glyph[i] = glyph;
            gui_cells.colour[i] = colour;
            gui_cells.attr[i] = 0;
            // The previous values are chosen to differ from the new ones, so filling with what is
            // already there still repaints.
            gui_cells.prev_glyph[i] = glyph == 0 ? 0xFF : 0;
            gui_cells.prev_colour[i] = (uint8_t)~colour;
        }
    cells_dirty(column, row, width, height);
}

// Glyph, colour and transparency stay as they are; the next render sees a different previous
// colour in cells whose own colour is not 0xFF and paints them again.
void gui_cells_mark(int column, int row, int width, int height) {
    if (!cells_clip(&column, &row, &width, &height)) return;
    for (int y = row; y < row + height; y++) memset(gui_cells.prev_colour + y * GUI_COLUMNS + column, 0xFF, width);
    cells_dirty(column, row, width, height);
}

// With current and previous values equal, the clearing itself causes no painting and the surface
// keeps its pixels. The attr plane is untouched, so a count still running goes on drawing.
void gui_cells_clear(int column, int row, int width, int height) {
    if (!cells_clip(&column, &row, &width, &height)) return;
    for (int y = row; y < row + height; y++) {
        int i = y * GUI_COLUMNS + column;
        memset(gui_cells.glyph + i, 0xFF, width);
        memset(gui_cells.prev_glyph + i, 0xFF, width);
        memset(gui_cells.colour + i, 0, width);
        memset(gui_cells.prev_colour + i, 0, width);
    }
    cells_dirty(column, row, width, height);
}

// Only stores the position; the render does the drawing and skips a cursor that lies off the
// screen.
void gui_cells_cursor_set(int column, int row) {
    gui_cells.cursor_column = column;
    gui_cells.cursor_row = row;
}

void gui_cursor_move(int column, int row) { gui_cells_cursor_set(gui_origin.column + column, gui_origin.row + row); }

void gui_cells_cursor_on() {
    gui_cells.cursor_enabled = 1;
    gui_cells.cursor_drawn = 0;
}

// A cursor on the surface has to be painted over, so it passes through state 2; one that is not
// shown needs no erasing.
void gui_cells_cursor_off() {
    gui_cells.cursor_enabled = 0;
    if (gui_cells.cursor_drawn) gui_cells.cursor_drawn = 2;
}

void gui_cursor_show() { gui_cells_cursor_on(); }
void gui_cursor_hide() { gui_cells_cursor_off(); }

static int cell_on_screen(int column, int row) {
    return column >= 0 && column < GUI_COLUMNS && row >= 0 && row < GUI_ROWS;
}

// Inverts six pixels on the cell's bottom row; pitch is in bytes. For column 2, row 1 these are
// pixels 17 to 22 of pixel row 15. Drawing it a second time would restore them.
void gui_cursor_draw(int column, int row, uint32_t* pixels, int pitch) {
    if (!pixels || !cell_on_screen(column, row)) return;
    uint32_t* p = (uint32_t*)((uint8_t*)pixels + (size_t)(row * 8 + 7) * pitch) + column * 8;
    for (int x = 1; x <= 6; x++) p[x] ^= 0xFFFFFF;
    if (gui_windowed_on) gui_dirty_add(column * 8, row * 8 + 7, 8, 1);
}

// Uses the same group helpers as gui_cells_write, so a ~ group counts as one cell, closed or not,
// and a # group as none: "#1F#Hi~205~" gives 3.
int gui_text_visible_len(const char* text) {
    int n = 0;
    const char* p = text;
    while (*p) {
        char c = *p;
        if ((c == '~' || c == '#') && p[1] == c) {
            n++;
            p += 2;
        } else if (c == '~' || c == '#') {
            int closed;
            int k = group_scan(p + 1, c, &closed);
            if (c == '~') n++;
            p = closed ? p + k + 2 : group_skip_unclosed(p + 1, k);
        } else {
            n++;
            p++;
        }
    }
    return n;
}

// Digits inside a ~ group stay text, as gui_cells_write still has to parse them. A 0 outside
// becomes 10, since a zero byte would end the string: "a5~20~0" turns into A, 5, ~20~, 10.
void gui_text_convert(char* text) {
    int inside = 0;
    for (char* p = text; *p; p++) {
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
        if (*p == '~')
            inside ^= 1;
        else if (!inside && *p >= '1' && *p <= '9')
            *p = (char)(*p - '0');
        else if (!inside && *p == '0')
            *p = 10;
    }
}

// Restarts the count and keeps the transparent bit; gui_redraw_count must stay within 0 to 127 or
// it would spill into that bit.
static inline void cell_due(int i) { gui_cells.attr[i] = (uint8_t)((gui_cells.attr[i] & 128) | gui_redraw_count); }

static void cell_draw(int column, int row, uint32_t* pixels, int pitch) {
    int i = row * GUI_COLUMNS + column;
    const uint8_t* rows8 = gui_cells.font + gui_cells.glyph[i] * 8;
    uint8_t c = gui_cells.colour[i];
    uint32_t fg = gui_palette_fg[c & 15];
    uint32_t bg = gui_palette_bg[c >> 4];
    int transparent = gui_cells.attr[i] & GUI_ATTR_TRANSPARENT;
    // A cell is 8 pixels of 4 bytes, hence 32 bytes a column; pitch is the byte length of a pixel
    // row.
    uint8_t* base = (uint8_t*)pixels + (size_t)row * 8 * pitch + (size_t)column * 32;
    for (int y = 0; y < 8; y++) {
        uint32_t* p = (uint32_t*)(base + (size_t)y * pitch);
        unsigned bits = rows8[y];
        // The highest bit is the leftmost pixel. A transparent cell writes only the set bits and
        // leaves the surface showing through the others.
        if (transparent) {
            for (int x = 0; x < 8; x++, bits <<= 1)
                if (bits & 0x80) p[x] = fg;
        } else {
            for (int x = 0; x < 8; x++, bits <<= 1) p[x] = (bits & 0x80) ? fg : bg;
        }
    }
}

// The order matters: changes are found first, cells are painted next, the cursor is inverted on
// top of them, and only then do the current planes become the previous ones.
void gui_cells_render(uint32_t* pixels, int pitch) {
    if (!gui_cells.glyph || !pixels) return;
    for (int i = 0; i < GUI_CELLS; i++)
        if (gui_cells.glyph[i] != gui_cells.prev_glyph[i] || gui_cells.colour[i] != gui_cells.prev_colour[i])
            cell_due(i);

    GuiCellScreen& s = gui_cells;
    int prev_on = cell_on_screen(s.prev_cursor_column, s.prev_cursor_row);
    int prev_i = s.prev_cursor_row * GUI_COLUMNS + s.prev_cursor_column;
    if (s.cursor_drawn == 2) {
        if (prev_on) cell_due(prev_i);
        s.cursor_drawn = 0;  // erased by this render; left at 2 it would repaint the cell every pass
    } else if (s.cursor_enabled &&
               (s.cursor_column != s.prev_cursor_column || s.cursor_row != s.prev_cursor_row)) {
        // The cursor has moved, so the cell it left is painted again, which removes the inverted
        // line.
        if (prev_on) cell_due(prev_i);
    }

    for (int row = 0; row < GUI_ROWS; row++)
        for (int column = 0; column < GUI_COLUMNS; column++) {
            int i = row * GUI_COLUMNS + column;
            if (!(s.attr[i] & 127)) continue;
            // With a redraw count of 2, a changed cell is painted now and drops to 1, then is
            // painted once more by the next render although the planes match by then. Bit 7 is
            // unaffected, because the low bits are not zero here.
            s.attr[i]--;
            cell_draw(column, row, pixels, pitch);
            if (gui_windowed_on) gui_dirty_add_merged(column * 8, row * 8, 8, 8);
        }

    if (s.cursor_enabled && cell_on_screen(s.cursor_column, s.cursor_row)) {
        // The cursor is shown in the first half of each second and hidden in the second half. A
        // negative time leaves a negative remainder, so -300 is moved to 700.
        int t = show_time % 1000;
        if (t < 0) t += 1000;
        if (t > 500 && s.cursor_drawn) {
            // The cell pass above is already over, so this repaint takes effect in the next
            // render.
            cell_due(s.cursor_row * GUI_COLUMNS + s.cursor_column);
            s.cursor_drawn = 0;
        } else if (t < 500 && !s.cursor_drawn) {
            gui_cursor_draw(s.cursor_column, s.cursor_row, pixels, pitch);
            s.cursor_drawn = 1;
        }
    }
    s.prev_cursor_column = s.cursor_column;
    s.prev_cursor_row = s.cursor_row;
    // Copied only after the comparison; renders still owed to a cell live on in its attr count.
    memcpy(s.prev_glyph, s.glyph, GUI_CELLS);
    memcpy(s.prev_colour, s.colour, GUI_CELLS);
}
