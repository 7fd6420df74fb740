/*
 * Carries MIDI both ways through two separate sequencer handles. Input runs on its own thread,
 * which polls the port and hands each event to in_event, where the sender decides between the
 * routed callback and the general one. Output runs on the caller's thread under a lock, and goes
 * either to the connected device or to a list kept in memory.
 */
#include "platform/plat_midi.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// ALSA prints its own errors to stderr; a missing sequencer is an ordinary case here.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// The atomic members may change while the thread runs. The plain ones are written before it starts
// or after it is joined, which is what lets the thread read them without a lock.
struct MidiIn {
    snd_seq_t* seq = nullptr;
    int port = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    PlatMidiController on_controller = nullptr;
    std::atomic<int> route_client{-1};
    std::atomic<PlatMidiMessage> on_message{nullptr};
    char address[32] = "";
} in;

struct MidiOut {
    std::mutex lock;
    snd_seq_t* seq = nullptr;
    int port = -1;
    int recording = 0;
    std::vector<PlatMidiSent> recorded;
} out;

snd_seq_t* seq_open(int mode) {
    snd_lib_error_set_handler(alsa_quiet);
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, 0) < 0) return nullptr;
    return seq;
}

// The callback is loaded once, so a route cleared meanwhile cannot turn it null between test and
// call. Controller 7 at value 100 on channel index 2 arrives as (0xB2, 7, 100) from the routed
// client, but as (7, 100) from others, whose note-ons are dropped.
void in_event(const snd_seq_event_t* ev) {
    int source = ev->source.client;
    PlatMidiMessage routed = in.on_message.load();
    bool from_route = routed && source == in.route_client.load();
    switch (ev->type) {
    case SND_SEQ_EVENT_CONTROLLER:
        if (from_route)
            routed(0xB0 | (ev->data.control.channel & 0x0F), ev->data.control.param & 0x7F,
                   ev->data.control.value & 0x7F);
        else if (in.on_controller)
            in.on_controller(ev->data.control.param & 0x7F, ev->data.control.value & 0x7F);
        break;
    case SND_SEQ_EVENT_NOTEON:
        if (from_route) routed(0x90 | (ev->data.note.channel & 0x0F), ev->data.note.note & 0x7F, ev->data.note.velocity & 0x7F);
        break;
    default:
        break;
    }
}

void in_loop() {
    int n = snd_seq_poll_descriptors_count(in.seq, POLLIN);
    if (n <= 0) return;
    std::vector<pollfd> fds((size_t)n);
    snd_seq_poll_descriptors(in.seq, fds.data(), (unsigned)n, POLLIN);
    while (!in.stop.load()) {
        // a short timeout, so that closing never waits long for the thread
        if (poll(fds.data(), (nfds_t)n, 100) <= 0) continue;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(in.seq, &ev) >= 0 && ev) {
            in_event(ev);
            // Stops once the library's own buffer is empty; events still in the kernel make the
            // next poll return at once.
            if (snd_seq_event_input_pending(in.seq, 0) <= 0) break;
        }
    }
}

}  // namespace

int plat_midi_in_open(const char* name, PlatMidiController on_controller) {
    if (in.seq) return 1;
    snd_seq_t* seq = seq_open(SND_SEQ_OPEN_INPUT);
    if (!seq) return 0;
    snd_seq_set_client_name(seq, name);
    int port = snd_seq_create_simple_port(seq, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return 0;
    }
    // Without this, a read with nothing waiting would block in_loop and keep it from seeing the
    // stop flag.
    snd_seq_nonblock(seq, 1);
    in.seq = seq;
    in.port = port;
    in.on_controller = on_controller;
    snprintf(in.address, sizeof in.address, "%d:%d", snd_seq_client_id(seq), port);
    // An earlier close leaves the flag set, and a reopened port's thread would end at once.
    in.stop.store(false);
    in.thread = std::thread(in_loop);
    return 1;
}

void plat_midi_in_close() {
    if (!in.seq) return;
    in.stop.store(true);
    // The thread uses in.seq, so it must have ended before the handle is closed. Calling this from
    // a MIDI callback would make the thread join itself.
    if (in.thread.joinable()) in.thread.join();
    snd_seq_close(in.seq);
    in.seq = nullptr;
    in.port = -1;
    in.address[0] = 0;
}

const char* plat_midi_in_address() { return in.address; }

void plat_midi_in_route_client(int client, PlatMidiMessage on_message) {
    in.on_message.store(client >= 0 ? on_message : nullptr);
    in.route_client.store(client);
}

// An output that is already open returns 1 without looking at client, so changing device needs a
// close first.
int plat_midi_out_open(int client) {
    std::lock_guard<std::mutex> hold(out.lock);
    if (out.recording) return 1;
    if (out.seq) return 1;
    snd_seq_t* seq = seq_open(SND_SEQ_OPEN_OUTPUT);
    if (!seq) return 0;
    snd_seq_set_client_name(seq, "Vellantrope");
    int port = snd_seq_create_simple_port(seq, "Vellantrope launch pad", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_connect_to(seq, port, client, 0) < 0) {
        snd_seq_close(seq);
        return 0;
    }
    out.seq = seq;
    out.port = port;
    return 1;
}

void plat_midi_out_close() {
    std::lock_guard<std::mutex> hold(out.lock);
    if (out.seq) snd_seq_close(out.seq);
    out.seq = nullptr;
    out.port = -1;
}

// Recording keeps the bytes as given, before any masking or check of the status: data 200 is
// recorded as 200 but sent as 72. When sending, status 0x95 becomes a note-on on channel index 5.
void plat_midi_out_short(int status, int data1, int data2) {
    std::lock_guard<std::mutex> hold(out.lock);
    if (out.recording) {
        out.recorded.push_back({(uint8_t)status, (uint8_t)data1, (uint8_t)data2});
        return;
    }
    if (!out.seq) return;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, out.port);
    // Addressed to the port's subscribers, the event reaches the device through the connection
    // made at open; direct delivery skips the queues.
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    int channel = status & 0x0F;
    if ((status & 0xF0) == 0x90)
        snd_seq_ev_set_noteon(&ev, channel, data1 & 0x7F, data2 & 0x7F);
    else if ((status & 0xF0) == 0xB0)
        snd_seq_ev_set_controller(&ev, channel, data1 & 0x7F, data2 & 0x7F);
    else
        return;
    snd_seq_event_output_direct(out.seq, &ev);
}

// Switching either way leaves the recorded list and an open sequencer handle as they are.
void plat_midi_out_record(int on) {
    std::lock_guard<std::mutex> hold(out.lock);
    out.recording = on ? 1 : 0;
}

// Returns a copy made under the lock, so the caller can read it while other threads go on sending.
std::vector<PlatMidiSent> plat_midi_out_recorded() {
    std::lock_guard<std::mutex> hold(out.lock);
    return out.recorded;
}

void plat_midi_out_recorded_clear() {
    std::lock_guard<std::mutex> hold(out.lock);
    out.recorded.clear();
}
