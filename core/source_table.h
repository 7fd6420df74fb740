// The source-module table: every module's dispatcher by row, and its installation into the slot
// glue of the mixer floor.
#pragma once
#include "mixer/module.h"

// Hands the table and the posteffects module's dispatcher to the sources record; the start-up
// does it before the loader runs.
void source_table_install();

// Dispatchers of the rows, in table order.
void black_dispatch(uint8_t message, ModuleCall* call);
void pellox_dispatch(uint8_t message, ModuleCall* call);
void rotozoom_dispatch(uint8_t message, ModuleCall* call);
void alfapic_dispatch(uint8_t message, ModuleCall* call);
void vecwrl_dispatch(uint8_t message, ModuleCall* call);
void stellar_dispatch(uint8_t message, ModuleCall* call);
void earth_dispatch(uint8_t message, ModuleCall* call);
void solar_dispatch(uint8_t message, ModuleCall* call);
void zt3d_dispatch(uint8_t message, ModuleCall* call);
void ztcols_dispatch(uint8_t message, ModuleCall* call);
void mervix_dispatch(uint8_t message, ModuleCall* call);
void shifter_dispatch(uint8_t message, ModuleCall* call);
void render_dispatch(uint8_t message, ModuleCall* call);
void picblur_dispatch(uint8_t message, ModuleCall* call);
void aviplay_dispatch(uint8_t message, ModuleCall* call);
void blorq_dispatch(uint8_t message, ModuleCall* call);
void pavlune_dispatch(uint8_t message, ModuleCall* call);
void picliner_dispatch(uint8_t message, ModuleCall* call);
void picblock_dispatch(uint8_t message, ModuleCall* call);
void picslicer_dispatch(uint8_t message, ModuleCall* call);
void ztschm_dispatch(uint8_t message, ModuleCall* call);
void copper_dispatch(uint8_t message, ModuleCall* call);
void twister_dispatch(uint8_t message, ModuleCall* call);
void banner_dispatch(uint8_t message, ModuleCall* call);
void noise_dispatch(uint8_t message, ModuleCall* call);
void screw_dispatch(uint8_t message, ModuleCall* call);
void t_bmove_dispatch(uint8_t message, ModuleCall* call);
void t_netsp_dispatch(uint8_t message, ModuleCall* call);
void t_qr_dispatch(uint8_t message, ModuleCall* call);
void t_packf_dispatch(uint8_t message, ModuleCall* call);
void gridconnect_dispatch(uint8_t message, ModuleCall* call);
void t_claimshow_dispatch(uint8_t message, ModuleCall* call);
void t_slideshow_dispatch(uint8_t message, ModuleCall* call);
void t_backgrshow_dispatch(uint8_t message, ModuleCall* call);
void t_themeshow_dispatch(uint8_t message, ModuleCall* call);
void t_prodshow_dispatch(uint8_t message, ModuleCall* call);
void qvadist_dispatch(uint8_t message, ModuleCall* call);
