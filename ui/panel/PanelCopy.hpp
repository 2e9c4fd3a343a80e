#pragma once
// Every fixed text of the menu-bar panel in one language, looked up afresh
// each time a table is made (a language change shows at the next rebuild).
// Placeholders ("%{name}", "%{time}", "%{summary}", ...) stay in the texts for
// the views to fill, except "device", which `noIMac` and `shortSound` get as
// "iMac". `nightShift` and `shortNightShift` share one key.

#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

struct PanelCopy {
    std::string watchOnIMac, lidClosed, lidOpenHint, lidOpen, appName, live;
    std::string connecting, reconnecting, ready, attention, disconnecting, noIMac;
    std::string emptyTitle, emptyBody, setUp, howItWorks, addingDisplay, waitingPicture;
    std::string turningOff, cantReach, cantReachBody, tryAgain, runSetupCheck, pictureStopped;
    std::string pictureStoppedAdvice, pictureStoppedAt, localNetworkTitle, localNetworkDetail, openPrivacySecurity, stillNoPicture;
    std::string setupCheckAdvice, screenRecordingTitle, screenRecordingDetail, openSystemSettings, details, stepFound;
    std::string stepAdding, stepFirstPicture, fps, onTime, msToPanel, brightness;
    std::string volume, colour, automatic, match, manual, nightShift;
    std::string trueTone, warmth, halvaneDetail, getHalvane, openHalvane, calibrate;
    std::string arrangement, extend, mirror, imacOnly, imacOnlyTitle, imacOnlyDetail;
    std::string imacOnlyBack, imacOnlyHint, connect, cancel, disconnect, openApp;
    std::string settings, quit, clickToConnect, liveLine, shortNightShift, shortEdges;
    std::string shortSound, shortKeyboard, cameraName, cameraInUse, openDrive, finishSetup;
    std::string imacLockedPill, imacLockedState, imacLockedTitle, imacLockedLine, imacLockedMore, imacAskingPill;
    std::string imacAskingState, imacAskingTitle, imacAskingLine, filesOpenTitle, filesOpenDetail, fpsHelp;
    std::string onTimeHelp, glassHelp, smooth, hitch, inputControlActive, inputControlNeedsAccessibility;
    std::string inputControlInactive, waitingForKeyring, answerKeyring, dialling;
    std::string pictureLostAdvice, pictureLostAt, noPictureAdvice, unreachedCableAdvice, unreachedNetworkAdvice;

    explicit PanelCopy(DisplaySenderLanguage language, LocalizationStore& store = LocalizationStore::shared());
    bool operator==(const PanelCopy&) const = default;

    // Each field with the key it is looked up by, in the table's order.
    struct Field {
        std::string PanelCopy::*member;
        std::string_view key;
        bool withDevice;  // looked up with "device" = "iMac"
    };
    static const std::vector<Field>& fields();
};

}  // namespace tarnwick
