#pragma once
// What the home sidebar shows besides the rows' own words: the This Mac
// row's line, whether the iMac groups show at all, what the set-up row does,
// when a group opens by itself, a live session's detail with its link, the
// icon of each page row and the set-up check's count. Plain functions of the
// sessions as the root reads them.

#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "discovery/LastConnected.hpp"
#include "kit/KitLayout.hpp"
#include "ui/home/HomeRoot.hpp"
#include "ui/home/HomeStatusLines.hpp"

namespace tarnwick {

// True when some session is connected, streaming or has a receiver address.
bool anyHomeReceiver(const std::vector<HomeRootSession>& sessions);

// "Sending to one iMac", "Sending to N iMacs", "Not sending" or "No iMac yet".
std::string thisMacSummary(const std::vector<HomeRootSession>& sessions, DisplaySenderLanguage language,
                           LocalizationStore& store = LocalizationStore::shared());

// The set-up row adds an iMac once one is known, else asks for the first-run walk.
enum class HomeSetUpRow { addIMac, firstRun };
HomeSetUpRow homeSetUpRow(const std::vector<HomeRootSession>& sessions);

// A group stands open by itself while its session streams or is in trouble
// (also when its status says the virtual display could not be made).
bool homeLiveOrProblem(PanelPhase phase, bool virtualDisplayFailure);

// The sidebar label's detail: the summary, and while live " · " and the link.
std::string sidebarSessionDetail(const HomeSummary& summary, TarnHomeCable cable, DisplaySenderLanguage language,
                                 LocalizationStore& store = LocalizationStore::shared());

// The icon of a page row (the connection page shows the cable).
TarnGlyph homePageGlyph(HomePage page);

// The session the set-up check link follows: the first streaming one, else
// the first; none without sessions.
std::optional<HomeRootSession> setupCheckSubject(const std::vector<HomeRootSession>& sessions);

}  // namespace tarnwick
