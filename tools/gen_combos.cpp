// gen_combos DATDIR PACKDIR: the show's combos, written as the engine writes them (CR LF lines,
// the headers, then parameter lines starting with "init"), each with its 64 x 24 icon, into the
// run folder's data folder (DATDIR/vellantrope/combos/, where the engine lists them), and the
// no-icon picture into the pack's tree (PACKDIR/vellantrope/gui/wpe_combo_noicon.tga).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tga_write.h"

namespace {

struct Combo {
    const char* file;  // stem, lower-case
    const char* name;
    const char* desc;
    const char* pos;   // "<free>" for the lowest free slot
    std::vector<const char*> lines;
    int hue;  // the icon's colour, degrees
};

// "<free>" takes the lowest free slot when its file is read (files are read in name order), so the
// free combo sorts after every placed one.
// Every line switches on something that draws: COPPER's type "all" draws nothing, so the copper
// combo stretches its bands from the top and the bottom.
const Combo combos[] = {
    {"q2-mosaic", "MOSAIC BLOCKS", "sixteen pixel blocks", "0", {"mosaic,16"}, 20},
    {"q2-threshold", "THRESHOLD RGB", "hard rgb threshold", "1", {"trashhold,160,rgb"}, 60},
    {"q2-kaleido", "KALEIDO", "kaleidoscope cells", "2", {"kaleido,240,v1"}, 100},
    {"q2-feedback", "FEEDBACK TRAIL", "additive trails", "3", {"feedback,200,add"}, 140},
    {"q2-posterhue", "POSTER HUE", "few levels, turned hue", "4",
     {"posterize", "posterize_level,8", "hue", "hue_level,128"}, 180},
    {"q2-copper", "COPPER GAMMA", "copper bars, darker gamma", "5",
     {"copper,200,top_bottom", "copper_shade,on", "gamma,90"}, 220},
    {"q2-greystretch", "GREY STRETCH", "grey, stretched", "6", {"gray", "stretch,180,hor"}, 260},
    {"q2-saturate", "SATURATE", "full saturation, less red", "7", {"saturation,127", "red_75%"}, 300},
    {"q2-strobe", "NEGA STROBE", "negative with strobe", "8", {"nega", "strobo", "strobo_delay,4"}, 330},
    {"q2-dither", "DITHER", "ordered dither", "9", {"dither,64,2"}, 10},
    {"q3-sphere", "SPHERE", "light 3d sphere", "<free>", {"3dsphere,120,light"}, 200},
};

void hsv(double h, double v, uint8_t* bgr) {
    double c = v, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    double r = 0, g = 0, b = 0;
    int k = (int)(h / 60) % 6;
    if (k == 0) r = c, g = x;
    if (k == 1) r = x, g = c;
    if (k == 2) g = c, b = x;
    if (k == 3) g = x, b = c;
    if (k == 4) r = x, b = c;
    if (k == 5) r = c, b = x;
    bgr[0] = (uint8_t)(b * 255), bgr[1] = (uint8_t)(g * 255), bgr[2] = (uint8_t)(r * 255);
}

// A band of the combo's colour running dark to light, with a darker frame.
std::vector<uint8_t> icon(int hue) {
    std::vector<uint8_t> p(64 * 24 * 4);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t* q = &p[(y * 64 + x) * 4];
            bool frame = x == 0 || y == 0 || x == 63 || y == 23;
            hsv(hue, frame ? 0.3 : 0.35 + 0.65 * x / 63.0, q);
            q[3] = 255;
        }
    return p;
}

std::vector<uint8_t> noicon() {
    std::vector<uint8_t> p(64 * 24 * 4);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t* q = &p[(y * 64 + x) * 4];
            int d1 = x * 24 - y * 64, d2 = x * 24 - (23 - y) * 64;
            bool cross = std::abs(d1) < 40 || std::abs(d2) < 40;
            uint8_t v = cross ? 200 : 64;
            q[0] = q[1] = q[2] = v;
            q[3] = 255;
        }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_combos DATDIR PACKDIR\n");
        return 1;
    }
    std::string dir = std::string(argv[1]) + "/vellantrope/combos";
    std::filesystem::create_directories(dir);
    for (const Combo& c : combos) {
        std::string path = dir + "/" + c.file + ".cmb";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) {
            fprintf(stderr, "gen_combos: cannot write %s\n", path.c_str());
            return 1;
        }
        fprintf(f, "$combo_name,%s\r\n$combo_desc,%s\r\n$combo_pos,%s\r\n$combo_icon,%s.tga\r\ninit\r\n", c.name,
                c.desc, c.pos, c.file);
        for (const char* l : c.lines) fprintf(f, "%s\r\n", l);
        if (fclose(f) != 0) return 1;
        if (!tga_write_file(dir + "/" + c.file + ".tga", 64, 24, 32, icon(c.hue))) {
            fprintf(stderr, "gen_combos: cannot write the icon of %s\n", c.file);
            return 1;
        }
    }
    std::string gui = std::string(argv[2]) + "/vellantrope/gui/wpe_combo_noicon.tga";
    if (!tga_write_file(gui, 64, 24, 32, noicon())) {
        fprintf(stderr, "gen_combos: cannot write %s\n", gui.c_str());
        return 1;
    }
    return 0;
}
