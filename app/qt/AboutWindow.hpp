#pragma once
// The about window's content, drawn with the kit: the app icon, name and
// version, the garden view (still while a receiver streams) with the line naming its stage, the row
// of links and the copyright line with the licence link; each link is one
// that Tab reaches and Return, a click or a screen reader's action opens. It
// is exactly as wide as the links need (at least 320) and follows the
// interface language.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/AboutModel.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/Published.hpp"

class QLabel;

namespace tarnwick {
class GardenScene;
class WickGarden;
}  // namespace tarnwick

namespace tarnwick {

class AboutContent : public QWidget, public MotionContextListener {
public:
    struct Sources {
        std::function<DisplaySenderLanguage()> language;
        // The garden stage's word ("seed", "wick", …).
        std::function<std::string()> stageWord;
        // Calls its argument whenever the stage may have changed, until the
        // subscription ends; the content then reads `stageWord` on a later turn.
        std::function<Subscription(std::function<void()>)> watchStage;
        std::map<std::string, std::string> bundleInfo;
        // The garden view: the app's garden (none: an empty garden), the
        // plays' seeds and the sim's seed (the platform's random source in the
        // app), and whether any receiver is streaming, with its watch.
        std::shared_ptr<WickGarden> garden;
        std::function<uint64_t()> gardenSeeds;
        uint64_t gardenSimSeed = 0;
        std::function<bool()> streaming;
        std::function<Subscription(std::function<void()>)> watchStreaming;
        std::optional<std::filesystem::path> resources;
        // Opens a link's address (a web page, or a document in `resources`).
        std::function<void(const std::string& address)> openURL;
    };
    explicit AboutContent(Sources sources, QWidget* parent = nullptr);

    // Reads the language and the stage again.
    void refresh();
    void motionContextChanged() override { refresh(); }
    int contentWidth() const { return width_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GardenScene* makeGarden();
    // The row of links and the copyright line, made again when their words or addresses change.
    void showLinks(DisplaySenderLanguage language);

    Sources sources_;
    QLabel* name_;
    QLabel* version_;
    QLabel* stage_;
    GardenScene* garden_;
    QWidget* links_;
    QWidget* copyright_;
    struct ShownLinks {
        std::vector<AboutLink> links;
        AboutLink licence;
        std::string copyright;
        bool operator==(const ShownLinks&) const = default;
    };
    std::optional<ShownLinks> shownLinks_;
    int width_ = 320;
    Subscription stageWatch_;
    Subscription streamingWatch_;
};

// The window: fixed to its content, close button only, the window colour
// under its title.
QWidget* makeAboutWindow(AboutContent::Sources sources, MotionWindow::Sources motion);

}  // namespace tarnwick
