#pragma once
// Clamshell sleep through logind: it is kept off by holding the descriptor of
// an Inhibit("handle-lid-switch", "Tarnwick", …, "block") lock and allowed by
// closing it (logind drops a lock whose descriptor closes, so the lock also
// ends with the process). The power source is UPower's OnBattery. Both over
// the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).

#include <string>

#include "lidwatch/LidWatchRules.hpp"

struct sd_bus;

namespace tarnwick::lidwatch {

class ClamshellHold {
public:
    ClamshellHold() = default;
    ~ClamshellHold();
    ClamshellHold(const ClamshellHold&) = delete;
    ClamshellHold& operator=(const ClamshellHold&) = delete;

    // False when the system bus does not answer.
    bool open();
    // 1 keeps clamshell sleep off, 0 allows it; 0 on success, else the error number.
    int setClamshellSleepDisabled(int disabled);
    Power power();

private:
    sd_bus* bus_ = nullptr;
    int lock_ = -1;
};

}  // namespace tarnwick::lidwatch
