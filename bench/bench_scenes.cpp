// The scene sources filling a 1280 x 720 frame, each on data of the size the show's own data has:
// vecwrl over four blob continents (a 720 x 360 ground, 360 x 180 heights, 1924 outline points, 36
// cities), copper with its defaults, earth's grey, solar's eleven bodies, stellar's 3000 stars
// seen at zoom 384.
#include <cmath>
#include <cstring>
#include <string>

#include "base/frame.h"
#include "base/util.h"
#include "bench/bench_util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "sources/scenes/copper.h"
#include "sources/scenes/earth.h"
#include "sources/scenes/solar.h"
#include "sources/scenes/stellar.h"
#include "sources/scenes/vecwrl.h"

namespace {

// Shared setup for the scene benches. The blend table and the dot sprites are built once and kept;
// one sprite's pixels serve as the sign that the whole set exists.
void scene_graphics() {
    bench_render_size();
    sys3d_init();
    if (!coltab) {
        alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
        coltab_build_formula();
    }
    if (!dot_sprites[2][20].pixels) {
        picture_create32(&dotcol, 32, 1);
        // Multiplying by i scales three channels at once: at i = 31 they are 217, 155 and 93, all
        // below 256, so none carries into its neighbour. The ramp is filled before the sprites are
        // built.
        for (int i = 0; i < 32; i++) ((uint32_t*)dotcol.pixels)[i] = 0xFF000000u | (uint32_t)(i * 0x070503);
        dot_sprites_build();
    }
}

// Height of the made-up land at a point in degrees: 1 at a disc's centre, falling in a straight
// line to 0 at its rim, and the largest value where several discs apply. At lon -100, lat 54 the
// distance to the first centre is 14 of 28, giving 0.5. Distances are flat and don't wrap at 180
// degrees; no disc reaches that far.
double blob(double lon, double lat) {
    const double c[4][3] = {{-100, 40, 28}, {-60, -20, 22}, {20, 20, 34}, {110, -10, 26}};
    double v = 0;
    for (auto& k : c) {
        const double dx = lon - k[0], dy = lat - k[1], d = sqrt(dx * dx + dy * dy);
        if (d < k[2]) v = std::max(v, 1.0 - d / k[2]);
    }
    return v;
}

// Writes the world's data as text, feeds it through the module's own readers, paints matching
// ground and height pictures, then times the frames. All of this is outside the timed loop, and it
// is made anew on every call because the end of the function frees it.
void vecwrl_bench(benchmark::State& state) {
    scene_graphics();
    std::string keys = "8000,540,90,720,0,0,40\n9000,330,185,200,120,90,90\n8000,520,170,300,60,160,120\n";
    vecwrl_read_keyframes(keys.c_str(), (int)keys.size());
    std::string outline, cities, quakes = "header\n";
    // These discs must stay equal to those in blob, or the outlines and cities no longer lie on
    // the painted land.
    const double c[4][3] = {{-100, 40, 28}, {-60, -20, 22}, {20, 20, 34}, {110, -10, 26}};
    for (auto& k : c) {
        // The inclusive bound repeats the starting angle to close the ring: 481 points each, 1924
        // for the four.
        for (int i = 0; i <= 480; i++) {
            const double a = 6.283185306 * i / 480;
            outline += std::to_string(k[0] + k[2] * cos(a)) + "," + std::to_string(k[1] + k[2] * sin(a)) + "\n";
        }
        outline += "----\n";
    }
    // Here latitude is written before longitude, the reverse of the outlines. City0 gets latitude
    // 40 - 3 = 37 and longitude -100 - 2 = -102. The offsets stay within 3 degrees, well inside
    // the smallest radius of 22.
    for (int i = 0; i < 36; i++)
        cities += "0,vw,City" + std::to_string(i) + ",c," + std::to_string(100000 + i * 500000) + "," +
                  std::to_string(c[i % 4][1] + (i % 7) - 3) + "," + std::to_string(c[i % 4][0] + (i % 5) - 2) + "\n";
    for (int i = 0; i < 64; i++) {
        std::string line;
        // Each row has 21 tab-separated fields with the newline after the last. Field 10 cycles
        // from 2 to 7, and the fields without a value of their own hold a filler.
        for (int f = 0; f < 21; f++)
            line += (f == 10 ? std::to_string(2 + i % 6) : f == 18 ? "place" : f == 19 ? "10" : f == 20 ? "20" : "x") +
                    std::string(f < 20 ? "\t" : "\n");
        quakes += line;
    }
    vecwrl_read_outlines(outline.c_str(), (int)outline.size());
    vecwrl_read_cities(cities.c_str(), (int)cities.size());
    vecwrl_read_seismic(quakes.c_str(), (int)quakes.size());
    picture_create32(&vecwrl_data.heightmap, 720, 360);
    // Half a degree a pixel, with row 0 at latitude 90 and column 0 at longitude -180.
    for (int y = 0; y < 360; y++)
        for (int x = 0; x < 720; x++)
            ((uint32_t*)vecwrl_data.heightmap.pixels)[y * 720 + x] =
                blob(-180 + x * 0.5, 90 - y * 0.5) > 0 ? 0xFF407020u : 0xFF0A285Au;
    picture_create8(&vecwrl_data.deepness, 360, 180);
    for (int y = 0; y < 180; y++)
        for (int x = 0; x < 360; x++) {
            // One degree a pixel, sampled at pixel centres. Land maps to 1 and up, so 0 is left
            // for points outside the discs; a height of 0.5 is stored as 101.
            const double v = blob(-179.5 + x, 89.5 - y);
            ((uint8_t*)vecwrl_data.deepness.pixels)[y * 360 + x] = v > 0 ? (uint8_t)(1 + 200 * v) : 0;
        }
    show_time = 1000;
    VecwrlParams p = bench_reset<VecwrlParams>(vecwrl_dispatch);
    bench_module_frames(state, vecwrl_dispatch, &p, true);
    vecwrl_free_lists();
    picture_free(&vecwrl_data.heightmap);
    picture_free(&vecwrl_data.deepness);
}

// Needs no data beyond the shared setup and runs on the module's reset defaults.
void copper_bench(benchmark::State& state) {
    scene_graphics();
    CopperParams p = bench_reset<CopperParams>(copper_dispatch);
    bench_module_frames(state, copper_dispatch, &p, false);
}

void earth_bench(benchmark::State& state) {
    scene_graphics();
    EarthParams p = bench_reset<EarthParams>(earth_dispatch);
    bench_module_frames(state, earth_dispatch, &p, true);
}

void solar_bench(benchmark::State& state) {
    scene_graphics();
    // After a heading line, a row's third field names the body it belongs to: A to H name Sun, and
    // M names C, whose row comes earlier.
    const char* table = "h\nSun,0,-,0,0,0,0,0,0,0,0,0,0,0\nA,1,Sun,0,88,0,0,0,0,0,0,0,0,0.8\n"
                        "B,2,Sun,0,224.7,0,0,0,0,0,0,0,0,1.4\nC,3,Sun,0,365.26,0,0,0,0,0,0,0,0,2\n"
                        "D,4,Sun,0,687,0,0,0,0,0,0,0,0,2.7\nE,5,Sun,0,4333,0,0,0,0,0,0,0,0,3.8\n"
                        "F,6,Sun,0,10759,0,0,0,0,0,0,0,0,4.9\nG,7,Sun,0,30687,0,0,0,0,0,0,0,0,6\n"
                        "H,8,Sun,0,60190,0,0,0,0,0,0,0,0,6.9\nM,9,C,0,27.3,0,0,0,0,0,0,0,0,0.3\n";
    solar_read_table(table, (int)strlen(table));
    SolarParams p = bench_reset<SolarParams>(solar_dispatch);
    bench_module_frames(state, solar_dispatch, &p, false);
    solar_free_table();
}

void stellar_bench(benchmark::State& state) {
    scene_graphics();
    // as the show's catalogue: 36 constellations of 8 stars close together, the rest scattered
    std::string text;
    uint32_t s = 7;
    // Steps the generator and returns 16 of its middle bits as a fraction from 0 up to but not
    // including 1. The fixed seed restarts on each call.
    auto unit = [&] { return s = s * 1103515245u + 12345u, ((s >> 8) & 0xFFFF) / 65536.0; };
    auto star = [&](const std::string& name, double x, double y, double z) {
        text += "0,0," + name + "," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
                ",0,0," + std::to_string(unit() * 2) + ",0,0\n";
    };
    for (int g = 0; g < 36; g++) {
        // Centres lie within 80 of the origin in x and y and from 5 to 120 in z; members stray by
        // up to 12 in x and y and 6 in z. The name takes every second genitive, up to index 70.
        const double cx = unit() * 160 - 80, cy = unit() * 160 - 80, cz = unit() * 115 + 5;
        for (int k = 0; k < 8; k++)
            star("Star" + std::to_string(k) + " " + CONSTELLATION_GENITIVES[g * 2], cx + unit() * 24 - 12,
                 cy + unit() * 24 - 12, cz + unit() * 12 - 6);
    }
    // Starts at 288 because 36 groups of 8 are already written, so the total comes to 3000. Odd
    // numbers get a HIP name, even ones a Star name.
    for (int i = 288; i < 3000; i++)
        star(i % 2 ? "HIP " + std::to_string(i) : "Star" + std::to_string(i), unit() * 200 - 100, unit() * 200 - 100,
             unit() * 200 - 100);
    stellar_read_catalogue(text.c_str(), (int)text.size());
    StellarParams p = bench_reset<StellarParams>(stellar_dispatch);
    p.zoom = 384;  // the stars spread over the frame
    bench_module_frames(state, stellar_dispatch, &p, true);
    stellar_free_catalogue();
}

// Registered during static initialization, as in the other benches, all with the default settings
// and no banded variants.
const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("vecwrl/frame", vecwrl_bench));
    bench_defaults(benchmark::RegisterBenchmark("copper/frame", copper_bench));
    bench_defaults(benchmark::RegisterBenchmark("earth/frame", earth_bench));
    bench_defaults(benchmark::RegisterBenchmark("solar/frame", solar_bench));
    bench_defaults(benchmark::RegisterBenchmark("stellar/frame", stellar_bench));
    return 0;
}();

}  // namespace
