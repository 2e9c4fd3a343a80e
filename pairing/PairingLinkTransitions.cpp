// The pairing link's allowed changes of state, written down as one table.
// Every change the link makes is checked against it (in debug builds), and a
// test walks every row with a real exchange.
#include <algorithm>
#include <iterator>

#include "pairing/PairingLink.hpp"

namespace tarnwick {

namespace {

using S = PairingLink::State;
using In = PairingLink::Input;

constexpr PairingLink::Transition kTransitions[] = {
    // A first pairing, initiator side.
    {S::idle, In::startPairing, S::initiatorWaitXX2},
    {S::initiatorWaitXX2, In::xx2, S::initiatorWaitReveal},
    {S::initiatorWaitReveal, In::reveal, S::initiatorWaitUser},
    {S::initiatorWaitUser, In::confirmCode, S::initiatorWaitDone},
    {S::initiatorWaitDone, In::done, S::established},
    // A reconnection, initiator side.
    {S::idle, In::startReconnect, S::initiatorWaitKK2},
    {S::initiatorWaitKK2, In::kk2, S::established},
    // The responder.
    {S::responderWaitFirst, In::kk1, S::established},
    {S::responderWaitFirst, In::xx1, S::responderWaitXX3},
    {S::responderWaitXX3, In::xx3, S::responderWaitConfirm},
    {S::responderWaitConfirm, In::confirm, S::responderWaitConfirm},           // before the local user
    {S::responderWaitConfirm, In::confirm, S::responderWaitSave},              // after the local user
    {S::responderWaitConfirm, In::confirmLocalCode, S::responderWaitConfirm},  // before the peer
    {S::responderWaitConfirm, In::confirmLocalCode, S::responderWaitSave},     // after the peer
    {S::responderWaitSave, In::pairingSaved, S::established},
    // The sealed stream.
    {S::established, In::stream, S::established},
    // Endings.
    {S::initiatorWaitKK2, In::reject, S::closed},
    {S::initiatorWaitXX2, In::reject, S::closed},
    {S::initiatorWaitKK2, In::legacy, S::closed},
    {S::initiatorWaitXX2, In::legacy, S::closed},
    {S::responderWaitFirst, In::legacy, S::closed},
    {S::initiatorWaitReveal, In::cancelRecord, S::closed},
    {S::initiatorWaitUser, In::cancelRecord, S::closed},
    {S::initiatorWaitDone, In::cancelRecord, S::closed},
    {S::responderWaitConfirm, In::cancelRecord, S::closed},
    {S::responderWaitSave, In::cancelRecord, S::closed},
    {S::idle, In::cancel, S::closed},
    {S::initiatorWaitKK2, In::cancel, S::closed},
    {S::initiatorWaitXX2, In::cancel, S::closed},
    {S::initiatorWaitReveal, In::cancel, S::closed},
    {S::initiatorWaitUser, In::cancel, S::closed},
    {S::initiatorWaitDone, In::cancel, S::closed},
    {S::responderWaitFirst, In::cancel, S::closed},
    {S::responderWaitXX3, In::cancel, S::closed},
    {S::responderWaitConfirm, In::cancel, S::closed},
    {S::responderWaitSave, In::cancel, S::closed},
    {S::idle, In::refusal, S::closed},
    {S::initiatorWaitKK2, In::refusal, S::closed},
    {S::initiatorWaitXX2, In::refusal, S::closed},
    {S::initiatorWaitReveal, In::refusal, S::closed},
    {S::initiatorWaitUser, In::refusal, S::closed},
    {S::initiatorWaitDone, In::refusal, S::closed},
    {S::responderWaitFirst, In::refusal, S::closed},
    {S::responderWaitXX3, In::refusal, S::closed},
    {S::responderWaitConfirm, In::refusal, S::closed},
    {S::responderWaitSave, In::refusal, S::closed},
    {S::established, In::refusal, S::closed},
};

}  // namespace

std::span<const PairingLink::Transition> PairingLink::transitions() { return kTransitions; }

bool PairingLink::allows(State from, Input input, State to) {
    return std::any_of(std::begin(kTransitions), std::end(kTransitions), [&](const Transition& t) {
        return t.from == from && t.input == input && t.to == to;
    });
}

}  // namespace tarnwick
