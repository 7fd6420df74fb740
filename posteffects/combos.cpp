// The combo slots and their loading from the combo files at start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "posteffects/posteffects.h"

ComboSlot combo_slots[COMBO_SLOTS + 1];
int combo_used_count;

static void combo_slot_release(ComboSlot* c) {
    free_mem(&c->snapshot);
    picture_free(&c->label);
    picture_free(&c->icon);
    memset(c, 0, sizeof *c);
}

void combo_slots_clear() {
    for (ComboSlot& c : combo_slots) combo_slot_release(&c);
    combo_used_count = 0;
}

// An icon name becomes a data path: only a bare file name is taken.
static int combo_bare_name(const char* name) {
    if (!name[0] || strstr(name, "..")) return 0;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') return 0;
    return 1;
}

constexpr int COMBO_POS_FREE = -2;

static int combo_position(const char* value) {
    if (!strcmp(value, "<free>")) return COMBO_POS_FREE;
    if (!value[0] || strspn(value, "0123456789") != strlen(value) || strlen(value) > 4) return -1;
    return atoi(value);
}

static void combo_load_file(const char* file, const PosteffectState* defaults) {
    char path[FILE_NAME_MAX + 32];
    snprintf(path, sizeof path, "vellantrope\\combos\\%s", file);
    int fd = file_open(path);
    if (fd < 0) {
        log_line("> error loading %s combo", path);
        return;
    }
    char name[64] = "", desc[67] = "", icon[64] = "";
    int position = COMBO_POS_FREE;
    PosteffectState* scratch = nullptr;
    alloc_mem(&scratch, sizeof(PosteffectState));
    if (!scratch) {
        close(fd);
        return;
    }
    memcpy(scratch, defaults, sizeof *scratch);
    char line[128];
    while (fd_read_line(fd, line, sizeof line, 1)) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '$') {
            char key[LINE_FIELD_MAX], value[LINE_FIELD_MAX];
            line_key(line, key);
            line_value(line, value);
            if (!strcmp(key, "$combo_name")) {
                text_copy(name, value, sizeof name);
                for (char* p = name; *p; p++)
                    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
            } else if (!strcmp(key, "$combo_desc")) {
                text_copy(desc, value, sizeof desc);
            } else if (!strcmp(key, "$combo_pos")) {
                position = combo_position(value);
            } else if (!strcmp(key, "$combo_icon")) {
                text_copy(icon, value, sizeof icon);
            }
            continue;
        }
        ModuleCall call;
        memset(&call, 0, sizeof call);
        call.slot = 0;
        call.params = scratch;
        call.line = line;
        posteffects_read_params(&call);
    }
    close(fd);
    if (position == COMBO_POS_FREE)
        for (int i = 0; i < COMBO_SLOTS && position == COMBO_POS_FREE; i++)
            if (!combo_slots[i].used) position = i;
    if (position < 0 || position >= COMBO_SLOTS || combo_slots[position].used) {
        free_mem(&scratch);
        return;
    }
    ComboSlot* c = &combo_slots[position];
    c->used = 1;
    text_copy(c->name, name, sizeof c->name);
    text_copy(c->desc, desc, sizeof c->desc);
    combo_name_label(position);
    int loaded = 0;
    if (icon[0] && combo_bare_name(icon)) {
        snprintf(path, sizeof path, "vellantrope\\combos\\%s", icon);
        loaded = load_picture(path, &c->icon) == 0;
    }
    if (!loaded) load_picture("vellantrope\\gui\\wpe_combo_noicon.tga", &c->icon);
    c->snapshot = scratch;
}

void combo_load_all() {
    // the reset defaults without touching any instance's runtime or stores
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = POSTEFFECT_INSTANCES;
    posteffects_reset(&call);
    PosteffectState* defaults = nullptr;
    alloc_mem(&defaults, sizeof(PosteffectState));
    if (defaults) {
        memcpy(defaults, &posteffect_working_state, sizeof *defaults);
        static const char* pattern = "vellantrope\\combos\\*.cmb";
        int n = file_count(pattern);
        for (int i = 0; i < n; i++) {
            const char* f = file_nth(pattern, i);
            if (!f) break;
            char file[FILE_NAME_MAX];
            text_copy(file, f, sizeof file);
            combo_load_file(file, defaults);
        }
        free_mem(&defaults);
    }
    call.slot = 0;
    posteffects_reset(&call);
    ComboSlot* def = &combo_slots[COMBO_SLOTS];
    free_mem(&def->snapshot);
    alloc_mem(&def->snapshot, sizeof(PosteffectState));
    if (def->snapshot) memcpy(def->snapshot, &posteffect_working_state, sizeof(PosteffectState));
    combo_used_count = 0;
    for (int i = 0; i < COMBO_SLOTS; i++) combo_used_count += combo_slots[i].used;
}
