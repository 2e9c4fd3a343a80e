/*
 * Shows a pairing's progress in a small window and passes the person's answer back to the panel
 * model. The view owns the widgets: a 250 ms timer asks the model to refresh, the subscription to
 * its stage brings changes to showStage, and the buttons call the model or close the window.
 * PairingCodeWindow wraps that view as the port its owner holds. Either may go first: closing
 * deletes the view and empties the port's guarded pointer, and destroying the port deletes a view
 * still there.
 */
#include "app/qt/PairingCodeWindow.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/PlainText.hpp"
#include "pairing/PairingCodePanel.hpp"

namespace tarnwick {

namespace {

using StageCase = PairingPanelModel::Stage::Case;

QLabel* label(QWidget* parent, const char* name, double size, bool bold) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);  // the lines name the receiver as it names itself
    l->setFont(kitFont(size, bold ? std::optional(KitFonts::Weight::bold) : std::nullopt));
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    return l;
}

void setColour(QLabel* l, const QColor& colour) {
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
}

// "123456" as "123 456"; anything else as it is.
QString spacedCode(const std::string& code) {
    QString text = QString::fromStdString(code);
    if (text.size() == 6) text.insert(3, QChar(' '));
    return text;
}

class PairingCodeView : public QWidget {
public:
    explicit PairingCodeView(PairingCodeWindowSources sources) : sources_(std::move(sources)) {
        setObjectName("pairing-code");
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(360);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 20);
        column->setSpacing(0);
        title_ = label(this, "pairing-code.title", 15, true);
        column->addWidget(title_);
        column->addSpacing(18);
        code_ = label(this, "pairing-code.code", 34, true);
        code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(code_);
        column->addSpacing(14);
        line_ = label(this, "pairing-code.line", 12, false);
        line_->setMinimumHeight(34);
        column->addWidget(line_);
        column->addSpacing(20);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        cancel_ = new KitButton(QString::fromStdString(text("sender.panel.cancel")), [this] { cancelPressed(); }, this);
        cancel_->setObjectName("pairing-code.cancel");
        confirm_ = new KitButton(QString::fromStdString(text("sender.pairing.window.confirm")),
                                 [this] { confirmPressed(); }, this);
        confirm_->setObjectName("pairing-code.confirm");
        buttons->addWidget(cancel_);
        buttons->addSpacing(8);
        buttons->addWidget(confirm_);
        column->addLayout(buttons);
        connect(&timer_, &QTimer::timeout, this, [this] {
            sources_.model->refresh();
            update();
        });
        timer_.start(250);
        stageWatch_ = sources_.model->stage.subscribe([this](const PairingPanelModel::Stage& stage) { showStage(stage); });
        // The stage the model already has is shown at once; the labels hold no text until
        // showStage has run.
        showStage(sources_.model->stage.get());
    }

    // The callback holds `this`, so it must be gone before the labels it writes to.
    ~PairingCodeView() override { stageWatch_.reset(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        timer_.stop();
        event->accept();
        // The callback is taken out before it runs, so a second close event finds none and the
        // owner is told once.
        if (auto closed = std::exchange(sources_.closed, nullptr)) closed();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kitColor(this, TWColorToken::window));
    }

private:
    std::string text(std::string_view key) const {
        return LocalizationStore::shared().text(key, sources_.language(), {{"name", sources_.receiverName}});
    }

    // Sets title, code, line, colours and the Confirm button from the given stage alone, with
    // nothing kept from the one before, so a repeated stage does no harm.
    void showStage(const PairingPanelModel::Stage& stage) {
        setPlainWindowTitle(this, QString::fromStdString(text("sender.pairing.window.title")));
        title_->setText(QString::fromStdString(text("sender.pairing.window.title")));
        setColour(title_, kitColor(this, TWColorToken::text1));
        setColour(code_, kitColor(this, TWColorToken::text1));
        setColour(line_, kitColor(this, TWColorToken::text2));
        const bool hasCode = !stage.text.empty();
        // Dashes in the same three-and-three shape hold the place until there is a code.
        code_->setText(hasCode ? spacedCode(stage.text) : QStringLiteral("––– –––"));
        std::string_view key = "sender.pairing.window.waiting";
        switch (stage.kind) {
            case StageCase::code: key = "sender.pairing.window.compare"; break;
            case StageCase::confirmed: key = "sender.pairing.window.confirmed"; break;
            case StageCase::notConfirmed: key = "sender.pairing.window.not_confirmed"; break;
            case StageCase::failed: key = "sender.pairing.window.failed"; break;
            case StageCase::ready:
            case StageCase::waiting:
            case StageCase::paired: break;
        }
        line_->setText(QString::fromStdString(text(key)));
        // Confirm shows only while there is a code to compare; in the other stages Cancel stands
        // alone.
        confirm_->setVisible(stage.kind == StageCase::code);
        // Closing waits for the next event-loop turn: showStage may be running inside the
        // constructor, before the window has been shown, or inside the model's own notification.
        if (stage.kind == StageCase::paired) QTimer::singleShot(0, this, [this] { close(); });
    }

    void confirmPressed() { sources_.model->confirm(); }

    void cancelPressed() {
        // Only these three stages call cancelPairing; after a failure, or once paired, the button
        // just closes the window. The title bar's close button does not come through here but goes
        // straight to closeEvent.
        const auto kind = sources_.model->stage.get().kind;
        if (kind == StageCase::code || kind == StageCase::confirmed || kind == StageCase::waiting)
            sources_.model->hooks().cancelPairing();
        close();
    }

    PairingCodeWindowSources sources_;
    QLabel* title_;
    QLabel* code_;
    QLabel* line_;
    KitButton* cancel_;
    KitButton* confirm_;
    QTimer timer_;
    Subscription stageWatch_;
};

// The port over the window; the window deletes itself when closed.
class PairingCodeWindow : public PairingCodeWindowPort {
public:
    explicit PairingCodeWindow(PairingCodeWindowSources sources) : view_(new PairingCodeView(std::move(sources))) {
        view_->show();
        view_->raise();
        view_->activateWindow();
    }
    ~PairingCodeWindow() override {
        // Deletion is deferred, so the owner may drop the port from inside one of the view's own
        // callbacks, such as `closed`. Deleting is not closing: `closed` runs from closeEvent, not
        // from here.
        if (view_) view_->deleteLater();
    }
    bool isVisible() const override { return view_ && view_->isVisible(); }
    void bringForward() override {
        if (!view_) return;
        view_->show();
        view_->raise();
        view_->activateWindow();
    }

private:
    // Turns null once the closed view has deleted itself, which is why the methods check it before
    // use.
    QPointer<PairingCodeView> view_;
};

}  // namespace

std::unique_ptr<PairingCodeWindowPort> makePairingCodeWindow(PairingCodeWindowSources sources) {
    return std::make_unique<PairingCodeWindow>(std::move(sources));
}

}  // namespace tarnwick
