// The show itself: its replay script names only transitions, mixer rows, modules, slots, textures
// and parameters that exist, runs in time order and ends after the music; and the real program,
// headless with fixed time steps, plays its first seconds into pictures that fade in and move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "core/timeline.h"
#include "base/util.h"
#include "mixer/blur.h"
#include "mixer/mixer.h"
#include "mixer/overlays.h"
#include "mixer/scene_fades.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"
#include "posteffects/posteffects.h"
#include "tests/support/temp_dir.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string field(const char* text, int n) {
    char out[LINE_FIELD_MAX];
    line_field(text ? text : "", out, n, ',', 1);
    return out;
}

bool slot_word(const std::string& w) {
    for (const char* s : {"down", "s1", "up", "s2", "right", "s3", "master", "mst"})
        if (w == s) return true;
    return false;
}

// The keys a module writes for a cleared parameter block are the keys it reads, but for the flags
// it writes only when they are on.
std::set<std::string> module_keys(const SourceModule& module) {
    static std::set<std::string>* keys;
    keys = new std::set<std::string>;
    ModuleCall call = {};
    module.dispatch(MODULE_MSG_WRITE_PARAMS, &call);
    std::vector<uint8_t> block((size_t)std::max(call.params_size, 1), 0);
    call = {};
    call.params = block.data();
    call.write_line = [](const char* line) { keys->insert(field(line, 0)); };
    module.dispatch(MODULE_MSG_WRITE_PARAMS, &call);
    std::set<std::string> out = *keys;
    delete keys;
    static const struct {
        const char* module;
        const char* flag;
    } flags[] = {
        {"banner", "show"}, {"twister", "fft"}, {"picblur", "blur_flash"}, {"picblur", "fire"},
        {"picblur", "flash"}, {"picblur", "color_cut_rand"},
    };
    for (const auto& f : flags)
        if (!strcmp(module.name, f.module)) out.insert(f.flag);
    return out;
}

// "folder\\file" as a picture or model name: the file is the first field of a line of
// data/<folder>/list.txt.
bool listed_picture(const std::string& name) {
    size_t cut = name.find('\\');
    std::istringstream list(read_text(std::string(VELL_SOURCE_DIR) + "/data/" + name.substr(0, cut) + "/list.txt"));
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.substr(0, line.find(',')) == name.substr(cut + 1)) return true;
    }
    return false;
}

// A zt-3d key of the second model: its passes, colours (col2 wireframe, col5 flat) and placement.
bool zt3d_model2_key(const std::string& key) {
    if (!key.compare(0, 6, "model2") || !key.compare(0, 5, "col2_") || !key.compare(0, 5, "col5_")) return true;
    for (const char* placement : {"pos_", "rot_", "scale", "hor_"})
        if (!key.compare(0, strlen(placement), placement) && key.back() == '2') return true;
    return false;
}

// A line whose effect a parameter block of a module that is not loaded cannot show: pictures,
// models and texts by name or list number, the banner's typing start and noise's sequence; and a
// colour channel, which may restate its default as a part of the colour.
bool block_shows_no_change(const std::string& key, const std::string& value) {
    static const std::set<std::string> named = {"p1",    "p2",    "pic",    "pic1", "pic2", "photo",
                                                "model", "model2", "banner", "show", "seq"};
    if (named.count(key) || value.find('\\') != std::string::npos) return true;
    return key.size() == 6 && !key.compare(0, 3, "col") && key[4] == '_';
}

int slot_number(const std::string& w) {
    static const char* const words[] = {"down", "s1", "up", "s2", "right", "s3", "master", "mst"};
    for (int i = 0; i < 8; i++)
        if (w == words[i]) return i / 2;
    return -1;
}

// Milliseconds of the rendered music, from its WAV header; -1 when it is not there.
int music_ms(const std::string& path) {
    std::string wav = read_text(path);
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") || wav.compare(8, 4, "WAVE")) return -1;
    uint32_t rate = 0, bytes_per_second = 0;
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size;
        memcpy(&size, wav.data() + at + 4, 4);
        if (!wav.compare(at, 4, "fmt ") && at + 20 <= wav.size()) {
            memcpy(&rate, wav.data() + at + 12, 4);
            memcpy(&bytes_per_second, wav.data() + at + 16, 4);
        }
        if (!wav.compare(at, 4, "data") && bytes_per_second) return (int)((double)size * 1000.0 / bytes_per_second);
        at += 8 + size + (size & 1);
    }
    return -1;
}

TEST(ShowScript, NamesOnlyWhatExistsRunsInOrderAndEndsAfterTheMusic) {
    std::string script = read_text(std::string(VELL_SOURCE_DIR) + "/data/quorvane2.ctl");
    ASSERT_FALSE(script.empty());
    timeline_clear();
    timeline_load_text(script.data(), (int)script.size());

    std::set<std::string> textures;
    std::istringstream list(read_text(std::string(VELL_SOURCE_DIR) + "/data/rotozoom/list.txt"));
    for (std::string line; std::getline(list, line);) textures.insert("rotozoom\\" + line);
    // the keys of every module row, and the row each slot holds as the script goes (none before its
    // first "source" line, so a key sent to an empty slot fails)
    std::vector<std::set<std::string>> keys(SOURCE_ROWS);
    int rotozoom_row = -1;
    for (int i = 0; i < SOURCE_ROWS && source_modules[i].dispatch; i++) {
        keys[i] = module_keys(source_modules[i]);
        if (!strcmp(source_modules[i].name, "rotozoom")) rotozoom_row = i;
    }
    ASSERT_GE(rotozoom_row, 0);
    int slot_row[SOURCE_SLOTS] = {-1, -1, -1, -1};
    // each slot's parameter block as the lines build it from the module's reset
    std::vector<uint8_t> blocks[SOURCE_SLOTS];
    // the sections the script's header names, by their first bar (one bar = 1935.484 ms)
    const int section_bars[] = {0, 8, 24, 40, 48, 56, 72, 80, 96};
    auto section_of = [&](int ms) {
        int s = 0;
        for (int i = 0; i < (int)std::size(section_bars); i++)
            if (ms + 5 >= (int)(section_bars[i] * 1935.484)) s = i;
        return s;
    };
    std::map<std::string, std::set<int>> module_sections;
    std::set<std::string> blurs_used, scene_fades_used, overlays_used;
    std::set<std::string> modules_used;
    const std::set<std::string> words = {"source", "state",           "mixer", "fader",    "fader2", "fader3",
                                         "fader_param", "fader_seq", "fader_param_seq", "blur", "key_down", "end",
                                         "fx_scene_fade", "fx_overlay", "posteffect", "pellox", "combo"};
    std::set<std::string> transitions_used;
    // the four effect chains from their reset state
    PosteffectState effects[SOURCE_SLOTS];
    for (PosteffectState& fx : effects) {
        ModuleCall reset = {};
        reset.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&reset);
        fx = posteffect_working_state;
    }
    std::set<int> rows_seen;
    // zt-3d draws its dots with the sprites zt-cols builds when it loads; the second model's keys
    // show only while one of its passes is on at some time the slot holds zt-3d
    option_clear();
    config_load(nullptr);
    const bool dot_sprites = option_present("source_zt-cols");
    option_clear();
    bool model2_shown[SOURCE_SLOTS] = {};
    std::vector<std::string> model2_lines[SOURCE_SLOTS];
    auto zt3d_leaves = [&](int slot) {
        if (!model2_shown[slot])
            for (const std::string& line : model2_lines[slot]) ADD_FAILURE() << line << ": the second model is off";
        model2_shown[slot] = false;
        model2_lines[slot].clear();
    };
    // a {for} ramp's later steps are recorded behind every line of their time, so a line that sets
    // the same mixer row while the ramp runs, or to another value at its last step, is overwritten
    struct Ramp {
        std::string row;
        int start, end, last;
    };
    std::vector<Ramp> ramps;
    int last_time = 0, events = 0, end_time = -1;
    for (TimelineEvent* e = &timeline_first; e != timeline_tail; e = e->next, events++) {
        std::string word = e->key, what = word + "," + (e->value ? e->value : "");
        EXPECT_GE(e->time, last_time) << "out of order: " << what;
        last_time = e->time;
        // a new word joins the show with a check of its own here
        EXPECT_TRUE(words.count(word)) << "no check for " << what;
        std::string f0 = field(e->value, 0), f1 = field(e->value, 1), f2 = field(e->value, 2);
        if (word == "fader" || word == "fader2" || word == "fader3" || word == "fader_seq") {
            std::string name = word == "fader_seq" ? f1 : f0;
            EXPECT_GE(fader_transition_find(name.c_str()), 0) << what;
            transitions_used.insert(name);
        } else if (word == "mixer") {
            EXPECT_NE(mixer_value_find(f0.c_str()), nullptr) << what;
            std::string rest = e->value;
            rest = rest.substr(rest.find(',') + 1);
            int from = 0, to = 0, step = 0, ms = 0;
            const bool ramp = sscanf(rest.c_str(), "{for,%d,%d,%d,%d}", &from, &to, &step, &ms) == 4;
            // a ramp's value is its first step
            const int value = ramp ? from : atoi(rest.c_str());
            for (const Ramp& r : ramps)
                if (r.row == f0 && e->time > r.start && (e->time < r.end || (e->time == r.end && value != r.last)))
                    ADD_FAILURE() << what << " at " << e->time << " ms: the ramp from " << r.start << " ms overwrites it";
            if (ramp) ramps.push_back({f0, e->time, e->time + ms, to});
        } else if (word == "blur") {
            EXPECT_NE(blur_type_find(f0.c_str()), nullptr) << what;
            blurs_used.insert(f0);
        } else if (word == "source") {
            EXPECT_TRUE(slot_word(f0)) << what;
            int row = -1;
            for (int i = 0; i < SOURCE_ROWS && source_modules[i].dispatch; i++)
                if (f1 == source_modules[i].name) row = i;
            EXPECT_TRUE(row >= 0 || f1 == "<none>") << what;
            if (slot_number(f0) >= 0) zt3d_leaves(slot_number(f0));
            if (slot_number(f0) >= 0) slot_row[slot_number(f0)] = row;
            if (slot_number(f0) >= 0 && row >= 0) {
                ModuleCall reset = {};
                reset.slot = (uint8_t)slot_number(f0);
                source_modules[row].dispatch(MODULE_MSG_RESET, &reset);
                const uint8_t* from = (const uint8_t*)reset.static_params;
                blocks[slot_number(f0)].assign(from, from + reset.params_size);
            }
            if (row >= 0) modules_used.insert(f1);
            if (row >= 0) module_sections[f1].insert(section_of(e->time));
        } else if (word == "state") {
            EXPECT_TRUE(slot_word(f0)) << what;
            int row = slot_number(f0) >= 0 ? slot_row[slot_number(f0)] : -1;
            // a key the slot's module does not have is dropped without a word
            EXPECT_TRUE(row >= 0 && keys[row].count(f1)) << what << " (slot holds "
                                                         << (row >= 0 ? source_modules[row].name : "nothing") << ")";
            if (row >= 0 && !strcmp(source_modules[row].name, "zt-3d")) {
                const bool on = atoi(f2.c_str()) != 0;
                if (f1 == "model_dots" || f1 == "model2_dots" || f1 == "merge_dots") {
                    EXPECT_TRUE(!on || dot_sprites) << what << ": no dot sprites without zt-cols";
                }
                if ((f1 == "model2_on" || f1 == "model2_flat" || f1 == "model2_tmap" || f1 == "merge_on") && on)
                    model2_shown[slot_number(f0)] = true;
                else if (zt3d_model2_key(f1))
                    model2_lines[slot_number(f0)].push_back(what);
            }
            if (row >= 0 && !block_shows_no_change(f1, f2)) {
                // a line that leaves the block as it was (a default restated, a value set twice) shows
                // nothing
                std::vector<uint8_t>& block = blocks[slot_number(f0)];
                const std::vector<uint8_t> before = block;
                ModuleCall call = {};
                call.slot = (uint8_t)slot_number(f0);
                call.params = block.data();
                call.line = strchr(e->value, ',') + 1;
                source_modules[row].dispatch(MODULE_MSG_READ_PARAM, &call);
                EXPECT_NE(before, block) << "changes nothing: " << what;
            }
            if (row == rotozoom_row && (f1 == "p1" || f1 == "p2")) {
                EXPECT_TRUE(textures.count(f2)) << what;
            } else if (f2.find('\\') != std::string::npos) {
                // another module's picture by library name: its folder's list names the file
                EXPECT_TRUE(listed_picture(f2)) << what;
            }
        } else if (word == "fx_scene_fade") {
            bool known = false;
            for (int i = 0; scene_fades[i].name; i++) known = known || f1 == scene_fades[i].name;
            EXPECT_TRUE(known) << what;
            scene_fades_used.insert(f1);
            EXPECT_GT(atoi(f0.c_str()), 0) << what;
        } else if (word == "fx_overlay") {
            bool known = false;
            for (int i = 0; overlay_effects[i].name; i++) known = known || f2 == overlay_effects[i].name;
            EXPECT_TRUE(known) << what;
            overlays_used.insert(f2);
        } else if (word == "posteffect") {
            // the line goes to the slot's instance as the chain would read it; a row counts as seen
            // once its predicate answers for the state the lines have built
            ASSERT_TRUE(slot_word(f0)) << what;
            const char* line = strchr(e->value, ',');
            ASSERT_NE(line, nullptr) << what;
            ModuleCall call = {};
            call.slot = (uint8_t)slot_number(f0);
            call.params = &effects[slot_number(f0)];
            call.line = line + 1;
            const PosteffectState before = effects[slot_number(f0)];
            posteffects_read_params(&call);
            // a key the chain does not have changes nothing (the offset map's range is the maps that
            // load, which are not loaded here)
            if (f1 != "offset_map") {
                EXPECT_NE(memcmp(&before, &effects[slot_number(f0)], sizeof before), 0) << "changes nothing: " << what;
            }
            for (int r = 0; r < POSTEFFECT_COUNT; r++)
                if (posteffect_entries[r].predicate(&effects[slot_number(f0)])) rows_seen.insert(r);
        } else if (word == "combo") {
            EXPECT_TRUE(slot_word(f0)) << what;
            static const std::set<std::string> combo_words = {"select", "apply", "autochange", "autochange_time",
                                                              "autochange_mode", "autochange_fade",
                                                              "autochange_fade_delux"};
            EXPECT_TRUE(combo_words.count(f1)) << what;
        } else if (word == "key_down") {
            EXPECT_TRUE(slot_word(f0)) << what;
        } else if (word == "end") {
            end_time = e->time;
        }
    }
    for (int slot = 0; slot < SOURCE_SLOTS; slot++) zt3d_leaves(slot);
    EXPECT_GT(events, 100);
    // every transition, master blur type, scene fade and overlay effect appears
    for (int i = 0; i < FADER_TRANSITIONS; i++) EXPECT_TRUE(transitions_used.count(fader_transitions[i].name)) << fader_transitions[i].name;
    for (const BlurType* b = blur_types; b->blur; b++) EXPECT_TRUE(blurs_used.count(b->name)) << "blur " << b->name;
    for (int i = 0; scene_fades[i].name; i++) EXPECT_TRUE(scene_fades_used.count(scene_fades[i].name)) << scene_fades[i].name;
    for (int i = 0; overlay_effects[i].name; i++) EXPECT_TRUE(overlays_used.count(overlay_effects[i].name)) << overlay_effects[i].name;
    // every effect row is seen but those that only the posteffect keys switch on (the script
    // presses their chords) and MOSAIC 8/16, which only the operator's posteffect page switches
    for (int r = 0; r < POSTEFFECT_COUNT; r++) {
        static const std::set<std::string> keyed = {"rotate_90", "screenshot", "mosaic_8/16", "fader_snap"};
        if (!keyed.count(posteffect_entries[r].key)) {
            EXPECT_TRUE(rows_seen.count(r)) << posteffect_entries[r].title;
        }
    }
    // every module the built-in options load takes a slot somewhere, once it is built (a module not
    // built yet writes no parameters)
    option_clear();
    config_load(nullptr);
    int offered = 0;
    for (int i = 0; i < SOURCE_ROWS && source_modules[i].dispatch; i++) {
        const char* name = source_modules[i].name;
        if (!option_present((std::string("source_") + name).c_str()) || keys[i].empty()) continue;
        offered++;
        EXPECT_TRUE(modules_used.count(name)) << name << " is not in the show";
        EXPECT_GE(module_sections[name].size(), 2u) << name << " plays in one section only";
    }
    EXPECT_GE(offered, 2);
    option_clear();
    // the end is the script's last event, after the music has rung out
    EXPECT_EQ(end_time, last_time);
    int music = music_ms(std::string(VELL_BINARY_DIR) + "/music/quorvane2.wav");
    if (music > 0) {
        EXPECT_GE(end_time, music);
        EXPECT_LE(end_time, music + 3000);
    }
    EXPECT_GE(end_time, 180000);  // a show of a few minutes
    timeline_clear();
}

// A dumped output picture: 24-bit TGA rows, B, G, R.
struct Dump {
    std::vector<uint8_t> pixels;
    bool read(const std::string& path) {
        std::string bytes = read_text(path);
        if (bytes.size() < 18) return false;
        pixels.assign(bytes.begin() + 18, bytes.end());
        return !pixels.empty();
    }
    double lit_share() const {
        size_t lit = 0, n = pixels.size() / 3;
        for (size_t i = 0; i < n; i++) lit += (pixels[3 * i] | pixels[3 * i + 1] | pixels[3 * i + 2]) != 0;
        return n ? (double)lit / n : 0.0;
    }
    double mean() const {
        double sum = 0;
        for (uint8_t b : pixels) sum += b;
        return pixels.empty() ? 0.0 : sum / pixels.size();
    }
};

TEST(ShowRun, TheFirstSecondsFadeInAndMove) {
    std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(show) || access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << "no program or run folder";
    TempDir scratch(TempDir::stay);
    std::string out = scratch.path();
    // fixed steps of 40 ms: the first four seconds and a bit, every 20th picture kept (the picture
    // presented after the last step is the closing one)
    std::string command = "cd '" + show + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr " +
                          "VELL_OPTIONS=fps25 VELL_FRAMES=110 VELL_DUMP='" + out + "/dump' VELL_DUMP_EVERY=20 " +
                          "VELL_INSTANCE_LOCK='" + out + "/lock' '" + bin + "' 1 2> '" + out + "/log'";
    int status = system(command.c_str());
    std::string log = read_text(out + "/log");
    if (log.find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos) GTEST_SKIP() << "no data pack yet";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("source > rotozoom < loading"), std::string::npos) << log;
    EXPECT_EQ(log.find("source > rotozoom < skipping"), std::string::npos) << log;
    EXPECT_EQ(log.find("error loading rotozoom picture"), std::string::npos) << log;

    std::vector<Dump> dumps;
    for (int k = 0; k <= 100; k += 20) {
        char name[32];
        snprintf(name, sizeof name, "/frame_%06d.tga", k);
        Dump d;
        ASSERT_TRUE(d.read(out + "/dump" + name)) << name << "\n" << log;
        dumps.push_back(d);
    }
    // black behind fader 3 at the start, then the plasma comes up out of it
    EXPECT_LT(dumps[0].mean(), 1.0);
    for (size_t i = 2; i < dumps.size(); i++) {
        EXPECT_GT(dumps[i].lit_share(), 0.5) << "picture " << i * 20 << " is blank";
        EXPECT_NE(dumps[i].pixels, dumps[i - 1].pixels) << "picture " << i * 20 << " did not change";
        EXPECT_GT(dumps[i].mean(), dumps[i - 1].mean()) << "picture " << i * 20 << " is not brighter";
    }
}

}  // namespace
