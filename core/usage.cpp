/*
 * Answers the command-line words that need no show: usage_answer compares the first parameter and
 * either prints to stdout and returns 0, or prints nothing and returns -1. usage_no_display covers
 * the launcher without a window and reports through the log functions instead of stdout.
 */
#include "core/usage.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"

// Printed by fputs as it stands, so it carries its own final newline and a percent sign would need
// no doubling. Modes, variables and exit codes are plain text here, so a change to their behaviour
// must be repeated by hand.
static const char* const usage_text =
    "Usage: vellantrope [MODE]\n"
    "Plays the show Quorvane II to its music. Start it from its run folder, build/show, where its\n"
    "music and dat/ are found:  cd build/show && ../vellantrope 0\n"
    "\n"
    "MODE\n"
    "  0              the show in a window\n"
    "  1              the show full screen on the primary display\n"
    "  2              the show full screen on the secondary display\n"
    "  none, or any other word\n"
    "                 the setup launcher, a small window that lists the modes: the key 0, 1 or 2\n"
    "                 starts the show in that mode, ESC ends it (it needs a display)\n"
    "  -h, --help     this text\n"
    "  --version      the name and version\n"
    "\n"
    "In the show ESC ends it, and so does Ctrl+C (SIGINT) or SIGTERM. Print Screen asks for a\n"
    "snapshot, which writes nothing in this build.\n"
    "\n"
    "Environment\n"
    "  VELL_LOG=stderr           every log message's text also on stderr\n"
    "  VELL_OPTIONS=\"a;b\"        extra option lines, before the built-in ones\n"
    "  VELL_FRAMES=N             the show ends after N frames, as ESC ends it\n"
    "  VELL_VIDEO=headless       displays in memory instead of windows (the modes 0, 1 and 2 run\n"
    "                            so without a display; chosen by itself when none opens)\n"
    "  VELL_AUDIO=silent         no audio device; the music position follows the clock\n"
    "  VELL_DUMP=DIR             headless: every presented output picture as DIR/frame_NNNNNN.tga\n"
    "  VELL_DUMP_EVERY=K         with VELL_DUMP, only every K-th picture\n"
    "  VELL_DUMP_GUI=1           with VELL_DUMP, the GUI surface too, as DIR/gui_NNNNNN.tga\n"
    "  VELL_INSTANCE_LOCK=FILE   the lock file that keeps a second instance out\n"
    "  VELL_SEED=N               the random generator's seed instead of the clock\n"
    "  VELL_FRAME_TIMES=FILE     each frame's time in microseconds, written when the show ends\n"
    "  VELL_BAND_THREADS=1       the whole-frame passes on one thread\n"
    "\n"
    "Exit codes: 0 the show or the launcher ended (also a second start while one runs),\n"
    "1 no show window, 2 data pack missing or damaged, 3 the launcher's restart failed,\n"
    "4 the launcher found no display.\n";

int usage_answer(int argc, char** argv) {
    // argv[1] is read only when argc says it is there; no parameter gives the same -1 as a mode
    // word.
    if (argc < 2 || !argv[1]) return -1;
    const char* word = argv[1];
    if (!strcmp(word, "-h") || !strcmp(word, "--help")) {
        fputs(usage_text, stdout);
    } else if (!strcmp(word, "--version")) {
        printf("%s\n", VELL_VERSION_TEXT);
    } else {
        return -1;
    }
    // Pushes the text out of stdio's buffer before the caller gets 0, so its output doesn't wait
    // for the process to end.
    fflush(stdout);
    return 0;
}

void usage_no_display(const char* reason) {
    // A null and an empty reason both get the general wording; the null test comes first because
    // reason[0] reads through the pointer.
    log_user("the setup launcher needs a display (%s); without one the show runs headless in a mode: "
             "VELL_VIDEO=headless ../vellantrope 0, 1 or 2 (see --help)",
             reason && reason[0] ? reason : "no window could be opened");
}
