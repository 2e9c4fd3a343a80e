#include "app/StatusLineWiring.hpp"

#include <iostream>
#include <map>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingPolicy.hpp"
#include "platform/LogLine.hpp"
#include "platform/Published.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// One session's lines; the receiver is named as the session dials it.
class SessionEcho {
public:
    SessionEcho(const std::shared_ptr<DisplaySenderSession>& session, const StatusLineWriter& write) {
        std::weak_ptr<DisplaySenderSession> weak = session;
        auto receiver = [weak] {
            auto s = weak.lock();
            const std::string address = s ? s->link.receiverIP.get() : std::string();
            return address.empty() ? std::string("receiver") : address;
        };
        auto said = std::make_shared<std::string>();
        auto say = [write, receiver, said](const std::string& text) {
            if (text.empty() || text == *said) return;
            *said = text;
            write("tarnwick: " + receiver() + ": " + text);
        };
        subscriptions_.add(session->link.statusText.subscribe([say](const std::string& text) { say(text); }));
        subscriptions_.add(session->link.isConnected.subscribe([say](const bool& on) {
            if (on) say("linked");
        }));
        subscriptions_.add(session->link.isStreaming.subscribe([say](const bool& on) {
            if (on) say("streaming");
        }));
        // While a first pairing's code waits for the person, the line says so
        // and where the code is: on the pairing page of the setup walk, the
        // window by its title as the person's language shows it; once it is
        // answered the session's own status follows again.
        std::weak_ptr<DisplaySenderSession> weakStatus = session;
        subscriptions_.add(session->pairing.pairingCode.subscribe([say, weakStatus](const std::optional<std::string>& code) {
            if (code) {
                auto s = weakStatus.lock();
                const auto language = s ? s->capture.language.get() : DisplaySenderLanguage::english;
                const std::string walk = LocalizationStore::shared().text("sender.setup.title", language);
                say("pairing: confirm the code " + *code + " on the pairing page of the " + walk +
                    " window when the receiver shows the same code");
            } else if (auto s = weakStatus.lock()) {
                say(s->link.statusText.get());
            }
        }));
        // The status says the keyring cannot be read; the terminal also says why
        // when no Secret Service answered at all, and what provides one, or
        // when one answered without an unlocked login keyring, and what to do.
        subscriptions_.add(session->pairing.pairingBlock.subscribe([say](const std::optional<PairingBlock>& block) {
            if (!block || block->kind != PairingBlock::Case::keychain || !block->failure) return;
            if (block->failure->status == KeychainStatus::serviceUnavailable)
                say("no Secret Service answered on the session bus: the gnome-keyring package provides one "
                    "(KWallet does on KDE)");
            if (block->failure->status == KeychainStatus::noUnlockedCollection)
                say("the Secret Service answers but has no unlocked login keyring: unlock it (logging in through "
                    "the display manager does), or make a default keyring in Passwords and Keys (seahorse)");
        }));
    }

private:
    SubscriptionSet subscriptions_;
};

// Follows the session list: a session added gets its echo, one removed loses it.
class ServiceEcho {
public:
    ServiceEcho(const std::shared_ptr<DisplaySenderService>& service, StatusLineWriter write)
        : write_(std::move(write)) {
        follow(service->sessions.get());
        subscription_ = service->sessions.subscribe(
            [this](const DisplaySenderService::SessionList& sessions) { follow(sessions); });
    }

private:
    void follow(const DisplaySenderService::SessionList& sessions) {
        std::map<std::string, std::unique_ptr<SessionEcho>> kept;
        for (const auto& session : sessions) {
            const std::string& id = session->wiring.id;
            auto it = echoes_.find(id);
            kept[id] = it != echoes_.end() ? std::move(it->second) : std::make_unique<SessionEcho>(session, write_);
        }
        echoes_ = std::move(kept);
    }

    StatusLineWriter write_;
    std::map<std::string, std::unique_ptr<SessionEcho>> echoes_;  // by session id
    Subscription subscription_;
};

}  // namespace

// A status line names the receiver as it named itself: one line on the
// terminal, escaped as the log escapes it.
StatusLineWriter standardErrorStatusLines() {
    return [](const std::string& line) { std::cerr << oneLogLine(line) << std::endl; };
}

StatusLineWriter statusLinesTo(Published<std::string>& latest) {
    return [&latest, write = standardErrorStatusLines()](const std::string& line) {
        write(line);
        constexpr std::string_view prefix = "tarnwick: ";
        latest.set(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
    };
}

std::shared_ptr<void> echoSessionStatus(const std::shared_ptr<DisplaySenderService>& service, StatusLineWriter write) {
    return std::make_shared<ServiceEcho>(service, std::move(write));
}

}  // namespace tarnwick
