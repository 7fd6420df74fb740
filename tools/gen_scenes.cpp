// gen_scenes OUTDIR: the data of the scene sources, all made up here from a few seeded shapes.
//
//   vectorworld/  int.txt (three camera keys), vvv2.txt (the coastlines of four blob continents),
//                 seismic.txt (quakes on them), cities.txt (made-up cities), heightmap_.tga (a
//                 720 x 360 coloured relief) and deepness_.tga (360 x 180 heights, 0 at sea)
//   earth/        volcanos.txt, elevation.tga (8-bit) and surface.tga (32-bit), 2560 x 1280
//   solarsystem/  solarsystem.txt: the Sun, eight planets and two moons
//   stellarmap/   gal_hipx_full_v2.csv: 3000 stars, a third of them in constellations
//
// The continents are the same everywhere, so the height field, the ground and the outlines agree.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tga_write.h"

namespace {

// Radians in a full turn, so TAU / 360.0 below converts degrees to radians.
constexpr double TAU = 6.283185306;

// A small fixed generator, so every build writes the same bytes.
struct Rng {
    // The state must be seeded with a nonzero value, since shifts and xors of zero give zero for
    // ever.
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Keeps the low 24 bits, so the result runs from 0 up to 16777215 / 16777216 and never reaches
    // 1; range() therefore stays below hi too, apart from rounding.
    double unit() { return (next() & 0xFFFFFF) / 16777216.0; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Gives 0 to n - 1. n must be positive, because zero would divide by zero.
    int pick(int n) { return (int)(next() % (uint32_t)n); }
};

// A blob whose radius wobbles with direction: three bulges of 22 percent and five of 12 percent,
// shifted by the phases p3 and p5. The factor stays between 0.66 and 1.34, so coast() is positive
// for a positive radius and land() can divide by it.
struct Continent {
    double lon, lat, radius, p3, p5;
    // the coast's distance from the centre, in degrees, in direction a
    double coast(double a) const { return radius * (1.0 + 0.22 * sin(3 * a + p3) + 0.12 * sin(5 * a + p5)); }
    // 0 at sea, rising towards 1 at the centre
    double land(double lon_, double lat_) const {
        // A degree of longitude shrinks with latitude, so the cosine brings dx to the same scale
        // as dy. The difference is not wrapped at 180 degrees, so a continent has to keep clear of
        // that meridian.
        const double dx = (lon_ - lon) * cos(lat * TAU / 360.0), dy = lat_ - lat;
        const double d = sqrt(dx * dx + dy * dy);
        const double r = coast(atan2(dy, dx));
        // Falls linearly from 1 at the centre to 0 at the coast: halfway out gives 0.5 whatever
        // the direction. Callers rely on exactly 0 meaning sea.
        return d < r ? 1.0 - d / r : 0.0;
    }
};

const Continent continents[] = {
    {-100.0, 40.0, 28.0, 0.4, 1.1},
    {-60.0, -20.0, 22.0, 2.1, 0.3},
    {20.0, 20.0, 34.0, 1.3, 2.6},
    {110.0, -10.0, 26.0, 4.0, 0.9},
};

// Where continents overlap the higher one wins, so the result stays within 0 to 1.
double land_at(double lon, double lat) {
    double v = 0.0;
    for (const Continent& c : continents) v = std::max(v, c.land(lon, lat));
    return v;
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
    // The error code is not looked at here; if the folder could not be made, the fopen below fails
    // and reports it.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    FILE* f = fopen(path.string().c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered data may only reach the disk at that point.
    return fclose(f) == 0 && ok;
}

// The attribute sits on a separate declaration because GCC does not accept it on a definition. It
// has the compiler check the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // One call yields at most 1023 characters; vsnprintf cuts off the rest. Long texts are
    // therefore built by appending one formatted line at a time.
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

const char* const SYLLABLES[] = {"ka", "lor", "ven", "mi", "dra", "sul", "to", "rin", "bel", "ost", "qua", "nel",
                                 "har", "zu", "pel", "ar", "eth", "mon", "vi", "sen"};

// parts must be at least 1, as the first letter is changed in place. The 20 must match the length
// of SYLLABLES, and each syllable must start with a lower-case ASCII letter for the capital to
// come out right.
std::string made_up_name(Rng& rng, int parts) {
    std::string s;
    for (int i = 0; i < parts; i++) s += SYLLABLES[rng.pick(20)];
    s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}

// A point on land: a continent's centre plus a random offset inside its coast.
void land_point(Rng& rng, double* lon, double* lat) {
    const Continent& c = continents[rng.pick(4)];
    // The square root counters the crowding towards the centre that a plain uniform distance would
    // give: a draw of 0.25 becomes 0.5, then 0.45 of the way to the coast. The factor 0.9 keeps
    // points off the shoreline.
    const double a = rng.range(0, TAU), d = sqrt(rng.unit()) * 0.9;
    const double r = c.coast(a) * d;
    *lon = c.lon + r * cos(a) / cos(c.lat * TAU / 360.0);
    *lat = c.lat + r * sin(a);
}

bool make_vectorworld(const std::filesystem::path& dir) {
    // three keys: the whole world, a close look at the west, a tilted look at the east
    std::string keys = "8000,540,90,720,0,0,40\n"
                       "9000,330,185,200,120,90,90\n"
                       "8000,520,170,300,60,160,120\n";
    std::string outline;
    for (const Continent& c : continents) {
        const int steps = 480;
        // Runs to steps inclusive, so the last point comes back to the first and closes the
        // outline with 481 points. The gap mark falls on points 50, 207 and 364.
        for (int i = 0; i <= steps; i++) {
            const double a = TAU * i / steps, r = c.coast(a);
            // r is measured in degrees of latitude, so the eastward part is stretched by the
            // cosine of the centre's latitude, about 1.31 times at 40 degrees.
            const double lon = c.lon + r * cos(a) / cos(c.lat * TAU / 360.0), lat = c.lat + r * sin(a);
            // a few marked points leave a gap where a strait would be
            outline += format("%.3f,%.3f%s\n", lon, lat, i % 157 == 50 ? ",!gap" : "");
        }
        // Ends each continent's outline, the last one included, so that separate coasts are not
        // run together.
        outline += "----\n";
    }
    // Quakes and cities draw from this one generator in turn, so changing the number of draws in
    // the quake loop also changes every city.
    Rng rng{12345};
    std::string seismic = "time\tid\tnet\tdepth\ttype\tgap\tdmin\trms\tmagtype\tstatus\tmag\tnst\tsrc\tupd"
                          "\terr\tderr\tmerr\tmagnst\tplace\tlatitude\tlongitude\n";
    for (int i = 0; i < 64; i++) {
        double lon, lat;
        land_point(rng, &lon, &lat);
        const double mag = rng.range(2.0, 8.0);
        std::string place = format("%d km north of %s", 5 + rng.pick(80), made_up_name(rng, 2).c_str());
        // The fields follow the 21 header columns in order, with latitude before longitude, the
        // reverse of the outline file. The day is 1 + i % 28, so it stays valid in any month:
        // quake 28 falls on day 1 again.
        seismic += format("2026-01-%02d\tq%04d\tvw\t%.1f\tquake\t40\t0.1\t0.5\tmw\treviewed\t%.1f\t12\tvw\t-"
                          "\t1\t2\t0.1\t9\t%s\t%.3f\t%.3f\n",
                          1 + i % 28, i, rng.range(2, 60), mag, place.c_str(), lat, lon);
    }
    std::string cities;
    for (int i = 0; i < 36; i++) {
        double lon, lat;
        land_point(rng, &lon, &lat);
        // The random exponent spreads sizes evenly over magnitudes, from 100000 to just under 20
        // million, so small cities outnumber big ones. A draw of 0.5 gives about 1.41 million.
        const int size = (int)(100000 * pow(200.0, rng.unit()));
        cities += format("%d,vw,%s,city,%d,%.3f,%.3f\n", i, made_up_name(rng, 2 + rng.pick(2)).c_str(), size, lat, lon);
    }
    // the ground: sea blue, land from green to brown with height
    const int TW = 720, TH = 360;
    std::vector<uint8_t> ground((size_t)TW * TH * 4);
    for (int y = 0; y < TH; y++)
        for (int x = 0; x < TW; x++) {
            // Samples at pixel centres with north at the top: pixel (0, 0) is longitude -179.75,
            // latitude 89.75.
            const double v = land_at(-180.0 + (x + 0.5) * 360.0 / TW, 90.0 - (y + 0.5) * 180.0 / TH);
            uint8_t* p = &ground[((size_t)y * TW + x) * 4];
            if (v <= 0.0) {
                p[0] = 90, p[1] = 40, p[2] = 10;
            } else {
                // Bytes are in blue, green, red order. The colour goes from (20, 110, 40) at the
                // coast to (40, 70, 160) at a centre, so no channel overflows a byte.
                p[0] = (uint8_t)(20 + 20 * v), p[1] = (uint8_t)(110 - 40 * v), p[2] = (uint8_t)(40 + 120 * v);
            }
            p[3] = 255;
        }
    const int WD = 360;
    std::vector<uint8_t> depth((size_t)WD * (WD / 2));
    for (int r = 0; r < WD / 2; r++)
        for (int c = 0; c < WD; c++) {
            const double v = land_at(-180.0 + (c + 0.5), 90.0 - (r + 0.5));
            // The added 1 keeps the lowest land apart from the sea's 0; land reaches 201 at most.
            depth[(size_t)r * WD + c] = v > 0.0 ? (uint8_t)(1 + v * 200) : 0;
        }
    // All data is built before the first write, and the chain stops at the first failure.
    // write_text creates the folder, so it exists by the time the pictures are written.
    return write_text(dir / "int.txt", keys) && write_text(dir / "vvv2.txt", outline) &&
           write_text(dir / "seismic.txt", seismic) && write_text(dir / "cities.txt", cities) &&
           tga_write_file((dir / "heightmap_.tga").string(), TW, TH, 32, ground) &&
           tga_write_file((dir / "deepness_.tga").string(), WD, WD / 2, 8, depth);
}

bool make_earth(const std::filesystem::path& dir) {
    Rng rng{777};
    std::string volcanos = "name\tregion\ttype\tlatitude\tlongitude\televation\n";
    for (int i = 0; i < 100; i++) {
        double lon, lat;
        land_point(rng, &lon, &lat);
        volcanos += format("%s\t%s range\tstrato\t%.3f\t%.3f\t%d\n", made_up_name(rng, 3).c_str(),
                           made_up_name(rng, 2).c_str(), lat, lon, 200 + rng.pick(5000));
    }
    // quantised heights and colours keep the packed pictures small
    const int W = 2560, H = 1280;
    std::vector<uint8_t> elevation((size_t)W * H), surface((size_t)W * H * 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double v = land_at(-180.0 + (x + 0.5) * 360.0 / W, 90.0 - (y + 0.5) * 180.0 / H);
            // Cuts the height into steps 0 to 7, with 8 only where v is exactly 1.
            const int level = (int)(v * 8);
            // Tests v rather than level, because low land also has level 0. Sea is 100 and land
            // starts at 128; a height of 0.3 is level 2 and gives 152.
            elevation[(size_t)y * W + x] = (uint8_t)(v > 0.0 ? 128 + level * 12 : 100);
            uint8_t* p = &surface[((size_t)y * W + x) * 4];
            if (v <= 0.0)
                p[0] = 160, p[1] = 70, p[2] = 20;
            else
                p[0] = (uint8_t)(30 + 10 * level), p[1] = (uint8_t)(140 - 8 * level), p[2] = (uint8_t)(50 + 20 * level);
            p[3] = 255;
        }
    return write_text(dir / "volcanos.txt", volcanos) &&
           tga_write_file((dir / "elevation.tga").string(), W, H, 8, elevation) &&
           tga_write_file((dir / "surface.tga").string(), W, H, 32, surface);
}

bool make_solarsystem(const std::filesystem::path& dir) {
    struct Body {
        const char* name;
        const char* parent;
        double period, distance;
    };
    // The position in this list becomes the id, and id 0 alone gets class 0, so the Sun must stay
    // first. Parents are given by name.
    static const Body bodies[] = {
        {"Sun", "-", 0.0, 0.0},          {"Mercury", "Sun", 88.0, 0.8},  {"Venus", "Sun", 224.7, 1.4},
        {"Earth", "Sun", 365.26, 2.0},   {"Mars", "Sun", 687.0, 2.7},    {"Jupiter", "Sun", 4333.0, 3.8},
        {"Saturn", "Sun", 10759.0, 4.9}, {"Uranus", "Sun", 30687.0, 6.0}, {"Neptune", "Sun", 60190.0, 6.9},
        {"Moon", "Earth", 27.3, 0.3},    {"Phobos", "Mars", 0.32, 0.1},
    };
    std::string text = "name,id,parent,class,period,mass,radius,moons,a,e,i,node,tilt,distance\n";
    int id = 0;
    for (const Body& b : bodies) {
        // Mass, radius, moon count and tilt are fillers computed from the id, not real figures:
        // Earth, id 3, gets mass 4, radius 4000, 0 moons and tilt 30.
        text += format("%s,%d,%s,%d,%.2f,%.3f,%.1f,%d,0,0,0,0,%.1f,%.2f\n", b.name, id, b.parent, id == 0 ? 0 : 1,
                       b.period, 1.0 + id, 1000.0 * (id + 1), id % 3, 10.0 * id, b.distance);
        id++;
    }
    return write_text(dir / "solarsystem.txt", text);
}

bool make_stellarmap(const std::filesystem::path& dir) {
    static const char* const GREEK[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta"};
    static const char* const GENITIVES[] = {
        "Andromedae", "Aquilae", "Aurigae", "Bootis", "Cancri", "Canis Majoris", "Carinae", "Casseiopeiae",
        "Centauri", "Cephei", "Ceti", "Coronae Borealis", "Crucis", "Cygni", "Draconis", "Eridani", "Geminorum",
        "Herculis", "Hydrae", "Leonis", "Leonis Minoris", "Lyrae", "Orionis", "Pegasi", "Persei", "Piscium",
        "Sagittarii", "Scorpii", "Tauri", "Trianguli", "Trianguli Australis", "Ursae Majoris", "Ursae Minoris",
        "Velorum", "Virginis", "Vulpeculae",
    };
    Rng rng{2061};
    std::string text;
    int n = 0;
    // Appends one line and then advances n, which serves as the row number, as the basis of the
    // second id and as the count that ends the fill loop.
    auto star = [&](const std::string& name, double x, double y, double z) {
        text += format("%d,%d,%s,%.4f,%.4f,%.4f,0,0,%.3f,0,%.3f\n", n, 1000 + n, name.c_str(), x, y, z,
                       rng.range(0.1, 2.0), rng.range(-1.0, 1.0));
        n++;
    };
    // the first star is the one the frame rings
    star("Sol", 0.0, 0.0, 2.0);
    for (const char* g : GENITIVES) {
        const double cx = rng.range(-80, 80), cy = rng.range(-80, 80), cz = rng.range(5, 120);
        // Stars 0 to 6 take a Greek letter. The last takes its number from n before star()
        // advances it, so the first constellation ends with HIP 20008 Andromedae.
        for (int k = 0; k < 8; k++) {
            // a few stars of a constellation carry a catalogue number besides the genitive
            std::string name = k == 7 ? format("HIP %d %s", 20000 + n, g) : format("%s %s", GREEK[k], g);
            star(name, cx + rng.range(-12, 12), cy + rng.range(-12, 12), cz + rng.range(-6, 6));
        }
    }
    // Sol and 36 constellations of 8 make 289 stars, so this loop adds the other 2711.
    while (n < 3000) {
        // Of ten kinds five become HIP numbers, three HR numbers and two invented names. The
        // numbers are random and may repeat, so only the ids tell such stars apart.
        const int kind = rng.pick(10);
        std::string name = kind < 5   ? format("HIP %d", 1000 + rng.pick(120000))
                           : kind < 8 ? format("HR %d", 1 + rng.pick(9000))
                                      : made_up_name(rng, 2 + rng.pick(2));
        star(name, rng.range(-100, 100), rng.range(-100, 100), rng.range(-100, 100));
    }
    return write_text(dir / "gal_hipx_full_v2.csv", text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_scenes OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // The first failure skips the remaining makers; files already written stay in place.
    if (!make_vectorworld(out / "vectorworld") || !make_earth(out / "earth") ||
        !make_solarsystem(out / "solarsystem") || !make_stellarmap(out / "stellarmap")) {
        fprintf(stderr, "gen_scenes: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
