/*
 * Asks the desktop's file manager over the session bus to show all the paths in one call. If that
 * fails at any point, each path is opened through Qt instead.
 */
#include "app/DriveFileManager.hpp"

#include <systemd/sd-bus.h>

#include <QDesktopServices>
#include <QUrl>

namespace tarnwick {
namespace {

// Bounds the synchronous call below to two seconds, so an unresponsive file manager cannot hold
// the caller longer on the reply.
constexpr uint64_t callTimeoutMicroseconds = 2'000'000;

bool showItems(const std::vector<std::string>& uris) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    bool shown = false;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems") >= 0 &&
        sd_bus_message_open_container(call, 'a', "s") >= 0) {
        bool appended = true;
        for (const auto& uri : uris) appended = appended && sd_bus_message_append(call, "s", uri.c_str()) >= 0;
        // ShowItems takes an array of strings followed by a single string, so the array must be
        // closed before the last append.
        if (appended && sd_bus_message_close_container(call) >= 0 && sd_bus_message_append(call, "s", "") >= 0)
            shown = sd_bus_call(bus, call, callTimeoutMicroseconds, &error, &reply) >= 0;
    }
    // Reached on success and failure alike: the unref calls accept null, so a message that was
    // never created needs no check.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return shown;
}

}  // namespace

void showInFileManager(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::vector<std::string> uris;
    for (const auto& path : paths) uris.push_back(QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString());
    if (showItems(uris)) return;
    for (const auto& path : paths) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace tarnwick
