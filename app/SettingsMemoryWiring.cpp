/*
 * Fills the host's settings port with the colour-profile functions and wraps its streaming factory
 * so that each session's port can report that session's lid override. The factory runs before the
 * session is attached, so the new binding and the port's function share one slot: attach puts the
 * session in it, and the function looks there at each call. The earlier factory's binding is kept
 * inside and still gets attached.
 */
#include "app/SettingsMemoryWiring.hpp"

#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "ui/settings/ColourProfileChoices.hpp"

namespace tarnwick {
namespace {

// Learns which session it was bound for, so that the session's own ports can
// read that session's lid override.
class LidOverrideBinding final : public SessionStreamingBinding {
public:
    explicit LidOverrideBinding(std::shared_ptr<SessionStreamingBinding> inner) : inner_(std::move(inner)) {}

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        *session_ = session;
        // The slot is filled first, so the inner binding can already read the override while it
        // attaches.
        if (inner_) inner_->attach(session);
    }

    // False until the session is attached, and once it has gone.
    std::function<bool()> lidOverrideActive() const {
        // Captures the slot rather than `this`, so the function stays valid after the binding is
        // gone.
        return [target = session_] {
            auto s = target->lock();
            return s && s->services && s->services->handOff().lidOverrideActive();
        };
    }

private:
    std::shared_ptr<SessionStreamingBinding> inner_;
    // Shared so that function and binding see the same slot, weak inside so that a session's own
    // port does not keep the session alive.
    std::shared_ptr<std::weak_ptr<DisplaySenderSession>> session_ =
        std::make_shared<std::weak_ptr<DisplaySenderSession>>();
};

}  // namespace

// Call this after host.bindStreaming has been set: a later assignment would drop the wrapper, and
// the lid query with it.
void wireSettingsMemory(DisplaySenderSessionHost& host) {
    auto& port = host.neighbours.settings;
    port.colourProfileMenuEnabled = [](const UserDefaults& defaults) { return colourProfileMenuEnabled(defaults); };
    port.loadColourProfile = [](const std::vector<std::string>& keys, UserDefaults& defaults) {
        return loadColourProfileForReceiver(keys, defaults);
    };
    port.storeColourProfile = [](const ColourProfileChoice& choice, const std::vector<std::string>& keys,
                                 UserDefaults& defaults) { storeColourProfileForReceiver(choice, keys, defaults); };
    port.isPresetColourSpaceName = [](const std::optional<std::string>& name) { return isPresetColourSpaceName(name); };
    port.resolveColourProfile = [](const std::optional<ColourProfileChoice>& stored, bool imacAllowed) {
        return resolvedColourProfileChoice(stored, imacAllowed);
    };
    // Each session's port answers whether that session's lid override holds.
    host.bindStreaming = [inner = host.bindStreaming](DisplaySenderSessionHost& session)
        -> std::shared_ptr<SessionStreamingBinding> {
        auto binding = std::make_shared<LidOverrideBinding>(inner ? inner(session) : nullptr);
        session.neighbours.settings.lidOverrideActive = binding->lidOverrideActive();
        return binding;
    };
}

}  // namespace tarnwick
