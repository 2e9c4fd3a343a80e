#pragma once
// Two small views the diagnostics window shows: the active-link badge (the
// link kind's name beside the cable glyph in a capsule; without a link only
// the not-connected text) and the GPU staging switch with its explanation.
// Both carry their identifiers as object names. Main thread only.

#include <QWidget>

#include <functional>
#include <optional>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "links/TransportKind.hpp"

namespace tarnwick {

class SpringSwitch;

// Read as its accessibility label: the link kind's full name.
class ActiveLinkBadge : public QWidget, public SpokenText {
public:
    static constexpr const char* kIdentifier = "active-link-badge";
    ActiveLinkBadge(std::optional<TransportKind> transport, DisplaySenderLanguage language, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QString spokenText() const override { return accessibleName(); }
    bool showsGlyph() const { return transport_.has_value(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<TransportKind> transport_;
    QString text_;
};

// The accessible name of a link kind's badge ("sender.connection.…").
const char* linkBadgeAccessibilityKey(TransportKind kind);

class GPUBudgetToggleView : public QWidget {
public:
    static constexpr const char* kIdentifier = "gpu-staging-path";
    GPUBudgetToggleView(DisplaySenderLanguage language, bool isOn, std::function<void(bool)> set,
                        QWidget* parent = nullptr);
    SpringSwitch* toggle() const { return switch_; }

private:
    SpringSwitch* switch_;
};

}  // namespace tarnwick
