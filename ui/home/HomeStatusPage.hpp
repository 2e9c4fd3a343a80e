#pragma once
// What an iMac's own status page shows: its name, the one line under the name
// (a pairing problem, when it was last connected, or the session's header
// status), whether the connect button shows, the status value with its dot,
// and whether the local-network warning leads the page. Pure.

#include <optional>
#include <string>

#include "discovery/LastConnected.hpp"
#include "pairing/PairingPolicy.hpp"
#include "ui/home/HomePresentation.hpp"
#include "ui/home/HomeSessionLine.hpp"

namespace tarnwick {

struct HomeStatusPageModel {
    enum class Under { pairingBlock, lastConnected, headerStatus };
    enum class Dot { off, amber, bad };

    std::string name;
    std::string statusText;
    Dot dot = Dot::off;
    Under under = Under::headerStatus;
    std::optional<PairingBlock> pairingBlock;
    std::optional<LastConnected> lastConnected;
    bool connectButton = false;
    bool localNetworkWarning = false;
};

HomeStatusPageModel homeStatusPageModel(const HomeSessionLine& line, const HomePresentation* presentation);

// The forget confirmation: raised by the forget button or the pairing line,
// lowered by either answer or a dismissal; only a confirmation while it is
// still raised forgets.
class HomeForgetConfirmation {
public:
    bool isPresented() const { return presented_; }
    void present() { presented_ = true; }
    // Writing false lowers it; writing true is ignored.
    void setPresented(bool value) {
        if (!value) presented_ = false;
    }
    // True when the forget should run now.
    bool confirm() {
        const bool go = presented_;
        presented_ = false;
        return go;
    }
    void cancel() { presented_ = false; }

private:
    bool presented_ = false;
};

}  // namespace tarnwick
