#pragma once
// Sightings of iMacs that run the receiver app, for the setup assistant and the
// empty home window: the "_tarnwick-nudge._udp" instances around, each named
// from its TXT record, kept while someone looks. Main queue only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "discovery/DnsSd.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

struct IMacSighting {
    std::string name;
    std::string model;
    std::string version;
    bool operator==(const IMacSighting&) const = default;
};

struct IMacSightingEvent {
    enum class Kind { seen, gone };
    Kind kind = Kind::seen;
    std::string instance;
    uint32_t interface = 0;
    Bytes txt;
    bool operator==(const IMacSightingEvent&) const = default;
};

// Drops control, line and paragraph separator and surrogate scalars and the
// bidirectional formatting marks. Nothing when the bytes are not valid UTF-8.
std::optional<std::string> withoutControlAndBidiMarks(const std::string& utf8);
// The full cleaning of a name shown to a person: the above, the product word
// removed, trimmed, at most 64 characters; nothing when no name is left.
std::optional<std::string> cleanSightingName(const std::string& utf8);
// A sighting from an instance name and its TXT record, or nothing.
std::optional<IMacSighting> makeSighting(const std::string& instance, ByteView txt);

class IMacSightingSource {
public:
    virtual ~IMacSightingSource() = default;
    virtual void start(std::function<void(const IMacSightingEvent&)> deliver) = 0;
    virtual void stop() = 0;
};

// The sighting source over DNS-SD: one browse of every interface, one resolve
// per instance and interface (at most 16).
class BonjourSightingSource final : public IMacSightingSource, public std::enable_shared_from_this<BonjourSightingSource> {
public:
    // Inert without DNS-SD (the app's factory gives none under a test host).
    static std::shared_ptr<BonjourSightingSource> make(std::shared_ptr<DnsSd> dnsSd);

    void start(std::function<void(const IMacSightingEvent&)> deliver) override;
    void stop() override;

private:
    explicit BonjourSightingSource(std::shared_ptr<DnsSd> dnsSd) : dnsSd_(std::move(dnsSd)) {}
    void browseResult(const DnsSd::BrowseEvent& event);

    std::shared_ptr<DnsSd> dnsSd_;
    std::unique_ptr<DnsSd::Operation> browseRef_;
    std::map<std::string, std::unique_ptr<DnsSd::Operation>> resolves_;
    std::function<void(const IMacSightingEvent&)> deliver_;
};

class IMacSightingBrowser : public std::enable_shared_from_this<IMacSightingBrowser> {
public:
    enum class Looker { walk, mainWindow };

    static std::shared_ptr<IMacSightingBrowser> make(std::shared_ptr<IMacSightingSource> source);

    void start(Looker looker);
    void removeLooker(Looker looker);
    void stop();
    bool isRunning() const { return isRunning_; }
    bool looks(Looker looker) const { return lookers_.count(looker) > 0; }
    // Sorted by name, then instance; one per instance (the lowest interface).
    std::vector<IMacSighting> sightings() const;

    void handle(const IMacSightingEvent& event);

    static constexpr size_t limit = 16;

private:
    explicit IMacSightingBrowser(std::shared_ptr<IMacSightingSource> source) : source_(std::move(source)) {}

    std::shared_ptr<IMacSightingSource> source_;
    bool isRunning_ = false;
    std::map<std::pair<std::string, uint32_t>, IMacSighting> seen_;
    std::set<Looker> lookers_;
};

}  // namespace tarnwick
