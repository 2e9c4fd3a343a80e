#pragma once
// The connect key at the trailing end of the home toolbar: a rounded key in
// the selection colour with the face's label (and a spinner while
// connecting), as wide as the widest of its labels whatever it shows, so a
// face change never moves the toolbar; a face change is not animated. The
// connect face answers Return. Main thread only.

#include <QWidget>

#include <functional>
#include <memory>

#include "ui/home/HomeConnectKey.hpp"

class QShortcut;
class QAbstractButton;

namespace tarnwick {

class FrameDriver;

class HomeConnectKeyView : public QWidget {
public:
    static constexpr int kHeight = 28, kPadding = 12, kSpacing = 6, kSpinner = 12;
    static constexpr double kTurnMs = 800;

    // `text` gives the label of a key in the window's language.
    HomeConnectKeyView(std::function<QString(const char* key)> text, QWidget* parent = nullptr);
    ~HomeConnectKeyView() override;

    void setFace(ConnectKeyFace face);
    ConnectKeyFace face() const { return face_; }
    // Called on a press with the face shown when it was pressed.
    std::function<void(ConnectKeyFace)> onPress;
    QAbstractButton* button() const;
    // Whether the spinner turns now (it stands still under reduce motion, on a
    // streamed window and where loops are not allowed).
    bool spinnerTurns() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    class Key;
    int labelWidth(ConnectKeyFace face) const;

    std::function<QString(const char*)> text_;
    ConnectKeyFace face_ = ConnectKeyFace::none;
    Key* key_ = nullptr;
    QShortcut* returnKey_ = nullptr;
    QShortcut* enterKey_ = nullptr;
    std::unique_ptr<FrameDriver> turning_;
};

}  // namespace tarnwick
