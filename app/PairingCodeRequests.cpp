/*
 * Decides whether a pairing request reuses the walk on screen or gets a new panel model. Both
 * entry points first look for the session in the presenter's showing set, then for a visible walk,
 * and only then make a model, start it, record it and open the walk. The presenter holds the
 * state, keyed by session identity, so a repeated request for one session does not add a second
 * model.
 */
#include "app/PairingCodeRequests.hpp"

namespace tarnwick::PairingCodeRequests {

namespace {

PairingCodePresenter::SessionIdentity identityOf(const Request& request) { return request.session->sessionID(); }

std::shared_ptr<PairingPanelModel> makeModel(const std::optional<PairingBlock>& block, const Request& request) {
    return std::make_shared<PairingPanelModel>(block, PairingPanelModel::hooksFor(request.session, request.service));
}

void openWalk(PairingCodePresenter& presenter, const Request& request) {
    // The model is recorded by now, so a test can still inspect it although no window opens.
    if (request.underTestHost) return;
    presenter.makeBringWalkForward(request.session, request.service)();
}

// Both presenter entries are written before the walk opens, because the window's opener looks the
// model up by this identity.
void record(PairingCodePresenter& presenter, const Request& request, std::shared_ptr<PairingPanelModel> model) {
    presenter.showing.insert(identityOf(request));
    presenter.models[identityOf(request)] = std::move(model);
    openWalk(presenter, request);
}

// A walk on screen for another iMac would hide this session's code: the walk
// turns to this session's iMac instead.
void bringForwardOrTurn(PairingCodePresenter& presenter, const Request& request) {
    if (request.walkShowsAnother) openWalk(presenter, request);
    else presenter.bringWalkForward();
}

}  // namespace

std::string receiverName(const std::optional<std::string>& displayName) {
    return friendlyReceiverName(displayName, kFallbackReceiverName);
}

bool presentForEnrolment(PairingCodePresenter& presenter, const Request& request,
                         const std::optional<std::string>& displayName) {
    if (!request.session) return false;
    const std::string name = receiverName(displayName);
    const auto identity = identityOf(request);
    // A session already showing keeps its model, which is told to start again, and the caller gets
    // false.
    if (presenter.showing.count(identity)) {
        bringForwardOrTurn(presenter, request);
        auto it = presenter.models.find(identity);
        if (it != presenter.models.end() && it->second) it->second->start();
        return false;
    }
    // A walk that is visible and not for another iMac is left in charge: it comes forward and no
    // model is made for this request.
    if (presenter.walkOnScreen() && !request.walkShowsAnother) {
        presenter.bringWalkForward();
        return false;
    }
    auto model = makeModel(PairingBlock::named(PairingBlock::Case::needsPairing, name), request);
    model->start();
    record(presenter, request, std::move(model));
    return true;
}

void openForBlock(PairingCodePresenter& presenter, const PairingBlock& block, const Request& request) {
    if (!request.session) return;
    if (presenter.showing.count(identityOf(request))) return bringForwardOrTurn(presenter, request);
    if (presenter.walkOnScreen() && !request.walkShowsAnother) return presenter.bringWalkForward();
    auto model = makeModel(block, request);
    // A model that does not start from this block is dropped unrecorded, so no walk opens and a
    // later request begins anew.
    if (!model->startFromBlock()) return;
    record(presenter, request, std::move(model));
}

}  // namespace tarnwick::PairingCodeRequests
