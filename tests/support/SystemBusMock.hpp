#pragma once
// A python3-dbusmock template (logind, upower, …) serving on a private bus that
// stands in for the system bus, stopped when the object goes. Check ready()
// and skip otherwise; hasDBusMock() says whether the module is installed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::testing {

bool hasDBusMock();

class SystemBusMock {
public:
    // `parameters` is the template's JSON parameters ("{}" for none).
    SystemBusMock(const std::string& busAddress, const std::string& templateName, const std::string& busName,
                  const std::string& parameters = "{}");
    ~SystemBusMock();
    SystemBusMock(const SystemBusMock&) = delete;
    SystemBusMock& operator=(const SystemBusMock&) = delete;

    // Waits (up to 10 s) until the mock owns its name.
    bool ready() const;
    // Sets (or first adds) a Boolean property of the mock's object.
    bool setBool(const std::string& path, const std::string& interface, const std::string& name, bool value) const;
    bool setString(const std::string& path, const std::string& interface, const std::string& name,
                   const std::string& value) const;
    // Calls one method of the mock's with text ("s") and number ("i")
    // arguments (the bluez5 template's AddAdapter, AddDevice, PairDevice…);
    // false when the call fails.
    using Argument = std::variant<std::string, int32_t>;
    bool call(const std::string& path, const std::string& interface, const std::string& method,
              const std::vector<Argument>& arguments) const;
    // How many times the mock's object at `path` was called with `method`;
    // -1 when the mock cannot be asked.
    int methodCalls(const std::string& path, const std::string& method) const;
    // logind's mock: adds the login session `id` (seat0, uid 1000, active),
    // locks or unlocks it, and signals PrepareForSleep.
    bool addLoginSession(const std::string& id) const;
    bool lockLoginSession(const std::string& id, bool locked) const;
    bool prepareForSleep(bool sleeping) const;
    // The arguments of each call of `method` on the object at `path`, oldest
    // first, as text (strings as they are, numbers in decimal, other types as
    // "?"); none when the mock cannot be asked.
    std::optional<std::vector<std::vector<std::string>>> methodCallArguments(const std::string& path,
                                                                              const std::string& method) const;
    // Asks the mock's object at `mainPath` to add an object at `path` with one
    // interface and no properties, whose methods run the given Python code
    // (the mock's AddObject).
    struct Method {
        std::string name, inSignature, outSignature, code;
    };
    bool addObject(const std::string& mainPath, const std::string& path, const std::string& interface,
                   const std::vector<Method>& methods) const;
    // How many inhibitor locks logind's mock holds now.
    int inhibitorCount() const;
    // The locks logind's mock holds now, each as "what mode" ("sleep:shutdown
    // delay"); none when the mock cannot be asked.
    std::optional<std::vector<std::string>> inhibitors() const;

private:
    std::string address_;
    std::string busName_;
    pid_t pid_ = -1;
};

}  // namespace tarnwick::testing
