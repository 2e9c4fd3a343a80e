#pragma once
// The record of what this app changed on an X screen (ScreenChanges), kept as
// a property of the root window: it lives exactly as long as the X server, so
// a record is never applied to another server, and it is written on the same
// connection as the changes, so the server has it before the change it
// tells of. The property's name holds a hash of this computer's name and the
// app's data folder: each copy of the app (one per user and home, the
// single-instance lock says) keeps its own.
//
// The changes the virtual displays make go through ScreenChangeRecord, which
// records each before it sends it and forgets an entry once its undo was done.
// putBackScreen carries out what a record left by a process that has ended
// still shows on the screen (ScreenRestore): at the app's next start and in
// the watcher the app leaves behind.
//
// Every call sends requests on the server's connection: the caller holds the
// server's requestMutex() (putBackScreen takes it and a grab itself).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/ScreenChanges.hpp"
#include "platform/x11/ScreenRestore.hpp"
#include "platform/x11/X11Server.hpp"
#include "platform/x11/X11ServerOutputs.hpp"

namespace tarnwick::x11 {

class ScreenChangeRecord {
public:
    explicit ScreenChangeRecord(Server& server) : server_(server) {}

    // Resizes the screen; false when refused.
    bool setScreenSize(uint32_t width, uint32_t height);
    // Grows the screen so that the rectangle fits; false when it cannot.
    bool fitScreen(double x, double y, double width, double height);
    // Shrinks a screen the app grew to what its monitors need, never below
    // the size it had before (nothing when the person resized it since).
    void shrinkScreen();
    // Whether the screen just holds its monitors and lit outputs: nobody asked
    // for room beyond them.
    bool fitsItsMonitors();
    // Once the app resized the screen, a size given since by a display tool
    // that just held the monitors then (its layout's bounding box, no one's
    // choice) counts as the app's: shrinkScreen may take it back to what the
    // monitors need now.
    void takeFittedSize();

    // Adds or replaces a monitor of the app's (a virtual display).
    bool setMonitor(const Monitor& monitor);
    // Notes the rectangle a monitor of the app's is about to be given by
    // another request (a leased output's move).
    void expectMonitor(const Monitor& monitor);
    bool deleteMonitor(Atom name);

    // Notes where each lit output of the server stands before a display of
    // the app's first changes the screen (those noted already keep their
    // note): the places the outputs go back to once the app's displays went.
    void noteOutputPlaces();
    // Moves the CRTC behind one of the server's outputs, as a display placed
    // left of or above it needs; false when refused. Moved back to its noted
    // place, the output is the app's change no more.
    bool moveOutput(Output output, int32_t x, int32_t y);
    // Moves an output the app had moved (or made room beside) towards its
    // noted place, which planOutputReturn chose; false when refused.
    bool returnOutput(Output output, int32_t x, int32_t y);
    // Where each output with a note stands now (those lit).
    std::map<uint32_t, ScreenPoint> notedOutputPlaces();
    // Where a lit output stands, and where it would stand without the room
    // made for the app's displays.
    struct OutputPlace {
        ScreenPoint now;
        ScreenPoint own;
    };
    // Each lit output's places. Its own place is its noted place where it
    // stands where the app put it (or where the whole layout stands shifted
    // by the room a display of the app's at the left or top edge takes, as a
    // display tool makes it); for an output the person moved since, where
    // they put it, less that room.
    std::map<uint32_t, OutputPlace> ownPlaces();
    // Drops the notes of the outputs' places (the app's last display went).
    void forgetOutputPlaces();

    // The notes the lease functions take (X11ServerOutputs).
    LeaseNotes leaseNotes();

    // What the record holds; nothing when there is none or it cannot be read
    // (`readable` then says which).
    ScreenChanges read(bool* readable = nullptr);
    // The name of this copy's property.
    static std::string name();
    // Replaces the record (none left when it holds nothing); a record of
    // changes is this process's.
    void write(ScreenChanges record);

private:
    void settleMove(Output output);
    // Whether the outputs the record notes stand shifted right (down) by one
    // amount, a display of the app's at the left (top) edge: the room made
    // for it, by the app or by a display tool.
    bool shiftedForRoom(const ScreenChanges& record);
    Server& server_;
};

// The name of the property of the copy of the app whose data folder (where its
// single-instance lock lives) is `dataFolder`: this computer and that folder,
// hashed.
std::string screenChangeRecordName(const std::filesystem::path& dataFolder);

// The screen as the record speaks of it.
ScreenState readScreenState(Server& server);

// Whose record a restore takes: any process's that no longer runs (the
// app's start), or only that of `parent`, an ended process (the watcher).
struct RecordOwnerRule {
    std::optional<int32_t> parent;
};

// Puts back what a record that the rule allows still shows as its process
// left it, under a server grab, and forgets the record (the outputs to reuse
// stay). One line for each thing put back (or that the server refused). A
// record that cannot be read is removed at the start and left alone by the
// watcher; `unreadable` then gets its name.
std::vector<std::string> putBackScreen(Server& server, RecordOwnerRule rule, std::string* unreadable = nullptr);

// Called once, before this process records its first change on any screen
// (the app starts its watcher there). Set by the app at its start.
void onFirstScreenChange(std::function<void()> first);

}  // namespace tarnwick::x11
