/*
 * Binds each source module's dispatcher to its two names and its starting mode in one static
 * table, then hands that table on in a single call. A row's position is its index, so inserting or
 * moving a row renumbers those after it: black is 0, pellox 1, rotozoom 2. The second name is a
 * form of at most seven characters and can differ from the first, as with "gridconnect" and
 * "gridcon". Pellox alone starts as SOURCE_FORCED; the other rows start as SOURCE_OFF. A row with
 * a null dispatcher closes the table, which is why the array has one element more than
 * SOURCE_ROWS.
 */
#include "core/source_table.h"

#include "posteffects/posteffects.h"
#include "mixer/sources.h"

// Row order is the order of commands, options and the operator GUI's source list.
static SourceModule source_table[SOURCE_ROWS + 1] = {
    {black_dispatch,        "black",        "black",   SOURCE_OFF,    nullptr, nullptr, 0},
    {pellox_dispatch,       "pellox",       "pellox",  SOURCE_FORCED, nullptr, nullptr, 0},
    {rotozoom_dispatch,     "rotozoom",     "zotozum", SOURCE_OFF,    nullptr, nullptr, 0},
    {alfapic_dispatch,      "alfapic",      "alfapic", SOURCE_OFF,    nullptr, nullptr, 0},
    {vecwrl_dispatch,       "vecwrl",       "vecwrl",  SOURCE_OFF,    nullptr, nullptr, 0},
    {stellar_dispatch,      "stellar",      "stellar", SOURCE_OFF,    nullptr, nullptr, 0},
    {earth_dispatch,        "earth",        "earth",   SOURCE_OFF,    nullptr, nullptr, 0},
    {solar_dispatch,        "solar",        "solar",   SOURCE_OFF,    nullptr, nullptr, 0},
    {zt3d_dispatch,         "zt-3d",        "zt-3d",   SOURCE_OFF,    nullptr, nullptr, 0},
    {ztcols_dispatch,       "zt-cols",      "zt-cols", SOURCE_OFF,    nullptr, nullptr, 0},
    {mervix_dispatch,       "mervix",       "mervix",  SOURCE_OFF,    nullptr, nullptr, 0},
    {shifter_dispatch,      "shifter",      "shifter", SOURCE_OFF,    nullptr, nullptr, 0},
    {render_dispatch,       "render",       "render",  SOURCE_OFF,    nullptr, nullptr, 0},
    {picblur_dispatch,      "picblur",      "picblur", SOURCE_OFF,    nullptr, nullptr, 0},
    {aviplay_dispatch,      "aviplay",      "aviplay", SOURCE_OFF,    nullptr, nullptr, 0},
    {blorq_dispatch,        "-blorq-",      "-blorq-", SOURCE_OFF,    nullptr, nullptr, 0},
    {pavlune_dispatch,      "pavlune",      "pavlune", SOURCE_OFF,    nullptr, nullptr, 0},
    {picliner_dispatch,     "picliner",     "picline", SOURCE_OFF,    nullptr, nullptr, 0},
    {picblock_dispatch,     "picblock",     "picblck", SOURCE_OFF,    nullptr, nullptr, 0},
    {picslicer_dispatch,    "picslicer",    "picslic", SOURCE_OFF,    nullptr, nullptr, 0},
    {ztschm_dispatch,       "zt-schm",      "zt-schm", SOURCE_OFF,    nullptr, nullptr, 0},
    {copper_dispatch,       "copper",       "copper",  SOURCE_OFF,    nullptr, nullptr, 0},
    {twister_dispatch,      "twister",      "twister", SOURCE_OFF,    nullptr, nullptr, 0},
    {banner_dispatch,       "banner",       "banner",  SOURCE_OFF,    nullptr, nullptr, 0},
    {noise_dispatch,        "noise",        "noise",   SOURCE_OFF,    nullptr, nullptr, 0},
    {screw_dispatch,        "screw",        "screw",   SOURCE_OFF,    nullptr, nullptr, 0},
    {t_bmove_dispatch,      "t_bmove",      "t_bmove", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_netsp_dispatch,      "t_netsp",      "t_netsp", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_qr_dispatch,         "t_qr",         "t_qr",    SOURCE_OFF,    nullptr, nullptr, 0},
    {t_packf_dispatch,      "t_packf",      "t_packf", SOURCE_OFF,    nullptr, nullptr, 0},
    {gridconnect_dispatch,  "gridconnect",  "gridcon", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_claimshow_dispatch,  "t_claimshow",  "t_claim", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_slideshow_dispatch,  "t_slideshow",  "t_slide", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_backgrshow_dispatch, "t_backgrshow", "t_bckgr", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_themeshow_dispatch,  "t_themeshow",  "t_theme", SOURCE_OFF,    nullptr, nullptr, 0},
    {t_prodshow_dispatch,   "t_prodshow",   "t_prods", SOURCE_OFF,    nullptr, nullptr, 0},
    {qvadist_dispatch,      "qvadist",      "qvadist", SOURCE_OFF,    nullptr, nullptr, 0},
    {nullptr,               nullptr,        nullptr,   SOURCE_OFF,    nullptr, nullptr, 0},
};

// Passes the table's address, not a copy made here; the array is static, so the pointer stays good
// for the whole run, and it is not const, so its rows can be changed in place. The posteffects
// dispatcher goes as a separate argument because it has no row and takes up no index. A new module
// needs a row before the closing one and a larger SOURCE_ROWS: too many rows for the array do not
// compile, while too few leave zeroed rows at the end, with null dispatchers.
void source_table_install() { sources_install(source_table, posteffects_entry); }
