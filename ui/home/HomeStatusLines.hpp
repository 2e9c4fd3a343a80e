#pragma once
// The words the home window says about a session: the status line with its
// steps under the toolbar, the one-line summary of the sidebar and headings,
// the set-up check link, the not-connected line and the cable kind's label.
// Computed afresh from published state on each redraw, never stored.

#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "autoconnect/CableMonitor.hpp"
#include "discovery/LastConnected.hpp"
#include "discovery/NudgeDetector.hpp"
#include "links/ThunderboltHealth.hpp"
#include "links/TransportKind.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/panel/PanelPhase.hpp"

namespace tarnwick {

// "sender.home.cable_" followed by the cable's name.
std::string homeCableLabelKey(TarnHomeCable cable);

// False only when the bridge has a peer, is up and has an address, or when
// USB may be used and has an address.
bool cableHasNoUsableAddress(const CableMonitor::State& cable);

enum class HomeStatusTone { none, live, wait, bad };

// What the status line reads of the session, the service and auto-connect.
struct HomeStatusFacts {
    PanelPhase phase = PanelPhase::idle;  // the session's own
    std::optional<CableGuide::Issue> issue;
    CableGuide::TextFacts issueTexts;
    bool hasReceiver = false;
    bool waitingForUser = false;
    bool iMacBusy = false;
    bool iMacAdvisesReplug = false;
    TransportKind transport = TransportKind::thunderboltBridge;
    ThunderboltHealth::State health = ThunderboltHealth::State::absent;
    CableMonitor::State cable;
    CableWakeState wake = CableWakeState::noAdapter;
    std::optional<std::string> receiverFamily;
    std::string problemHeadline;  // the first part of the status text, in the session's language
    std::optional<std::string> model;
    int64_t panelWidth = 0, panelHeight = 0;
    int connectingStep = 0;
    bool waitingForKeyring = false;  // connecting waits for the person at the keyring's prompt
};

enum class HomeHeaderPhase { ready, connecting, live, problem };
HomeHeaderPhase homeHeaderPhase(const HomeStatusFacts& facts);

std::string homeStatusLine(const HomeStatusFacts& facts, DisplaySenderLanguage language,
                           LocalizationStore& store = LocalizationStore::shared());

enum class HomeStepProgress { done, working, waiting };
struct HomeStep {
    std::string title;
    HomeStepProgress progress = HomeStepProgress::waiting;
    bool operator==(const HomeStep&) const = default;
};
std::vector<HomeStep> homeStepLines(int connectingStep, DisplaySenderLanguage language,
                                    LocalizationStore& store = LocalizationStore::shared());

// The one button under the status line: the issue's action, the set-up check
// on a bridge with no address after the nudges, or none.
enum class HomeHeaderButton { none, issueAction, setupCheck };
HomeHeaderButton homeHeaderButton(const HomeStatusFacts& facts);

std::string notConnectedLine(const std::optional<std::string>& model, int64_t panelWidth, int64_t panelHeight,
                             DisplaySenderLanguage language, LocalizationStore& store = LocalizationStore::shared());

struct HomeSummaryFacts {
    std::optional<CableGuide::Issue> issue;
    PanelPhase phase = PanelPhase::idle;
    bool hasReceiver = false;
    bool readyOnCable = false;
    bool waitingForKeyring = false;
};
struct HomeSummary {
    std::string text;
    HomeStatusTone tone = HomeStatusTone::none;
    bool live = false;
    bool operator==(const HomeSummary&) const = default;
};
HomeSummary sessionStatusSummary(const HomeSummaryFacts& facts, DisplaySenderLanguage language,
                                 LocalizationStore& store = LocalizationStore::shared());

std::string setupCheckSummary(bool attention, DisplaySenderLanguage language,
                              LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick
