// libFuzzer target: the text-table readers of the scene sources (vecwrl's camera keys, outlines,
// quakes and cities, earth's volcano list, solar's bodies, stellar's catalogue) on arbitrary bytes.
// Every record they keep must hold what the readers promise: counts within the limits, names
// terminated, numbers finite, neighbour links inside the catalogue. The readers keep whatever
// numbers a line holds, so vecwrl, solar and stellar then draw a frame of what they read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/sys3d.h"
#include "mixer/module.h"
#include "sources/scenes/earth.h"
#include "sources/scenes/solar.h"
#include "sources/scenes/stellar.h"
#include "sources/scenes/vecwrl.h"

namespace {

// A frame of the module from its reset block as changed by set, on a small target.
template <class Params, class Set>
void draw(ModuleDispatch dispatch, Set set) {
    ModuleCall call{};
    dispatch(MODULE_MSG_RESET, &call);
    Params p;
    memcpy(&p, call.static_params, sizeof p);
    set(&p);
    std::vector<uint32_t> pixels((size_t)render_width * (render_height + 1));
    uint32_t* target = pixels.data();
    call = {};
    call.slot = 1;
    call.params = &p;
    call.frame = &target;
    dispatch(MODULE_MSG_TICK, &call);
    dispatch(MODULE_MSG_FRAME, &call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        render_width = 320;
        render_height = 180;
        gfxlib_init();
        sys3d_init();
        return true;
    }();
    (void)ready;
    log_reset();
    loaded_bytes = 0;
    // the readers take a buffer with a zero byte after the data, as file_load gives it
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* t = text.data();
    const int n = (int)size;

    vecwrl_read_keyframes(t, n);
    vecwrl_read_outlines(t, n);
    vecwrl_read_seismic(t, n);
    vecwrl_read_cities(t, n);
    const VecwrlData& v = vecwrl_data;
    if (v.key_count > VECWRL_KEYS_MAX || v.quake_count > VECWRL_QUAKES ||
        v.city_count > VECWRL_CITIES_MAX || v.point_count > VECWRL_POINTS_MAX)
        __builtin_trap();
    for (int i = 0; i < v.city_count; i++)
        if (strnlen(v.cities[i].name, VECWRL_NAME_MAX) >= VECWRL_NAME_MAX || !std::isfinite(v.cities[i].latitude))
            __builtin_trap();
    for (int i = 0; i < v.quake_count; i++)
        if (strnlen(v.quakes[i].place, VECWRL_NAME_MAX) >= VECWRL_NAME_MAX || !std::isfinite(v.quakes[i].magnitude))
            __builtin_trap();
    VecwrlParams p = {};
    p.camera_path = 1;
    vecwrl_tick_at(&p, 123456);
    if (p.counter < 0 || p.counter >= VECWRL_QUAKES) __builtin_trap();
    // along the path the keys give, then the whole world with the first quake
    draw<VecwrlParams>(vecwrl_dispatch, [](VecwrlParams*) {});
    draw<VecwrlParams>(vecwrl_dispatch, [](VecwrlParams* q) {
        q->camera_path = 0;
        q->v1 = 540, q->v2 = 90, q->v3 = 720;
        q->counter = VECWRL_QUAKES - 1;
    });
    vecwrl_free_lists();

    earth_read_volcanos(t, n);
    for (int i = 1; i < earth_data.volcano_count; i++)
        if (earth_data.volcanos[i - 1].c5 > earth_data.volcanos[i].c5) __builtin_trap();
    for (const EarthIndexSlot& s : earth_data.index)
        if (s.count < 0 || s.count > EARTH_INDEX_DEPTH) __builtin_trap();
    earth_free_volcanos();

    solar_read_table(t, n);
    if (solar_body_count > SOLAR_BODIES_MAX) __builtin_trap();
    for (int i = 0; i < solar_body_count; i++)
        if (!solar_bodies[i].name || !solar_bodies[i].parent || !std::isfinite(solar_bodies[i].period))
            __builtin_trap();
    draw<SolarParams>(solar_dispatch, [](SolarParams* q) { q->start_time = -123456; });
    solar_free_table();

    stellar_read_catalogue(t, n);
    if (stellar_star_count > STELLAR_STARS_MAX) __builtin_trap();
    for (int i = 0; i < stellar_star_count; i++) {
        const StarRecord& s = stellar_stars[i];
        if (strlen(s.name) > STELLAR_NAME_MAX || s.nearest >= stellar_star_count || s.nearest == i ||
            s.kind < STELLAR_KIND_NAMED || s.kind >= STELLAR_CONSTELLATIONS)
            __builtin_trap();
    }
    // a turned camera: the depth mixes all three coordinates
    draw<StellarParams>(stellar_dispatch, [](StellarParams* q) { q->angX = 100, q->angY = 300, q->zoom = 700; });
    stellar_free_catalogue();
    return 0;
}
