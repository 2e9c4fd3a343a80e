#pragma once
// What the `tarnwick` process is, decided in a fixed order: a command-line mode
// that does one thing and exits, a bare application under a test harness, a
// second copy that hands its URLs to the running one and quits, or the app.
// For the app the launch-time steps run in order before its event loop.
//
// Steps whose subsystem is not part of this build yet are named here and do
// nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/InstanceChannel.hpp"

namespace tarnwick {

class TarnSingleInstance;
class TarnApp;
class TarnNotices;
class ServiceSeamsBinding;
struct ServiceSeams;

class AppStartup {
public:
    // `busNotice`: the line that says the app runs without a session bus
    // (SessionBusAddress), written once it runs as the app; empty for none.
    // `displayError`: why the app itself cannot start here (no X display); a
    // copy that hands its work over needs none, and says it when it would start.
    explicit AppStartup(std::vector<std::string> arguments, std::string busNotice = {},
                        std::optional<std::string> displayError = std::nullopt);
    ~AppStartup();

    // Runs the launch; the exit status of the process.
    int run();

    // "Library/Application Support/Tarnwick/app.lock" under the home folder.
    static std::filesystem::path lockFilePath();
    // The hand-over socket beside it, for machines without a session bus.
    static std::filesystem::path handOverSocketPath();
    // The lock wait: 10 s; "TK_APP_LOCK_WAIT" may shorten it (tests), never lengthen.
    static double lockWaitSeconds();

private:
    enum class LockStep { acquired, gaveWay, handedOver, handOverFailed, withoutLock };
    // One thing to hand over: the command, or one URL (as often as it was given).
    struct HandOverItem {
        bool command = false;
        std::string url;
        bool taken = false;
        std::optional<InstanceChannelReply> reply;  // the running copy's, once it answered
    };

    int runBareApplication();
    std::optional<int> runCommandLineMode();
    LockStep takeSingleInstanceLock();
    // The URL arguments a copy that gives way hands over, each as often as given.
    std::vector<std::string> forwardableURLs() const;
    // Hands the connect or disconnect command and the URLs to the running copy,
    // in order, each once: a try that did not reach that copy is made again,
    // one that reached it is waited for until `deadline` (uptime seconds) and
    // never sent again. true once all of it was answered (over this and
    // earlier tries).
    bool handOver(double deadline);
    // What the running copy answered, one line each on the terminal and in
    // the log; false when it refused any of it.
    bool tellWhatWasHandedOver(int pid) const;
    // The URLs not handed over yet, in their order.
    std::vector<std::string> urlsNotHandedOver() const;
    bool commandNotHandedOver() const;
    // The closing line's account: what was not handed over (the running copy
    // could not be reached), or what may still happen (a hand-over reached it
    // and was not answered) and what never left.
    std::string whatWasNotHandedOver() const;
    std::string whatMayStillHappen() const;
    // A line for the person: on the terminal (unless it shows the log) and in the log.
    void tell(const std::string& line, bool error) const;
    // "connect" or "disconnect", as the launch arguments name the command.
    std::string lowerCommandWord() const;
    void startDuplicateSearch();
    void migrateHDRSetting();
    void releaseLidHold();
    void loadUSBLinkPreferences();
    void writeAccentColours();
    int startApp();
    void makeAppObject();
    static std::shared_ptr<ServiceSeamsBinding> makeServiceBinding(ServiceSeams& seams,
                                                                   std::shared_ptr<TarnNotices> notices);
    void openURL(const std::string& url, std::function<void(const InstanceChannelReply&)> respond);
    void runCommand(const std::vector<std::string>& arguments, std::function<void(const InstanceChannelReply&)> respond);

    std::vector<std::string> arguments_;
    std::string busNotice_;
    std::shared_ptr<TarnSingleInstance> lock_;  // held until the process ends
    std::optional<std::string> displayError_;
    std::unique_ptr<InstanceChannel> channel_;
    std::vector<HandOverItem> items_;  // what this copy hands over, in order
    std::string handOverID_;     // this copy's, made with its first hand-over
    int lastHolder_ = 0;         // the pid the lock wait's last attempt read
    bool handOverUnanswered_ = false;  // one reached the running copy, which did not answer in time
    std::unique_ptr<TarnApp> app_;  // made once the event loop's application exists
};

}  // namespace tarnwick
