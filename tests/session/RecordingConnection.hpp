#pragma once
// A stream connection that keeps each send (bytes, context, completion) and
// each receive, so that a test can look at what was written and complete the
// sends and receives itself.

#include <vector>

#include "links/StreamConnection.hpp"

namespace tarnwick::testing {

class RecordingConnection final : public StreamConnection {
public:
    void setStateUpdateHandler(StateUpdateHandler handler) override { handler_ = std::move(handler); }
    StateUpdateHandler stateUpdateHandler() const override { return handler_; }
    void start(std::shared_ptr<DispatchQueue>) override {}
    void cancel() override { ++cancels; }
    void send(std::optional<Bytes> content, ContentContext context, bool, SendCompletion completion) override {
        sent.push_back(content.value_or(Bytes{}));
        contexts.push_back(context);
        completions.push_back(std::move(completion));
    }
    void receive(std::size_t, std::size_t, ReceiveCompletion completion) override {
        receives.push_back(std::move(completion));
    }

    std::vector<Bytes> sent;
    std::vector<ContentContext> contexts;
    std::vector<SendCompletion> completions;
    // Each receive asked for, in order; a test completes them itself.
    std::vector<ReceiveCompletion> receives;
    int cancels = 0;

private:
    StateUpdateHandler handler_;
};

}  // namespace tarnwick::testing
