#pragma once
// The faces of the parts a widget paints (a chart's marks, a row of
// segments) for a screen reader: each part has no children of its own, its
// widget's face as parent and its widget's window; `PaintedPartFaces` keeps
// the registered faces of one widget's parts and ends them with it.

#include <QAccessible>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick {

class PaintedPartFace : public QAccessibleInterface {
public:
    explicit PaintedPartFace(QWidget* owner) : owner_(owner) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QWidget* owner() const { return owner_.data(); }

private:
    QPointer<QWidget> owner_;
};

class PaintedPartFaces {
public:
    PaintedPartFaces() = default;
    PaintedPartFaces(const PaintedPartFaces&) = delete;
    PaintedPartFaces& operator=(const PaintedPartFaces&) = delete;
    ~PaintedPartFaces() {
        for (QAccessible::Id id : ids_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    // The face of part `index`, made by `make` the first time it is asked for.
    QAccessibleInterface* at(int index, const std::function<QAccessibleInterface*()>& make) {
        if (index < 0) return nullptr;
        if (ids_.size() <= static_cast<size_t>(index)) ids_.resize(static_cast<size_t>(index) + 1, 0);
        QAccessible::Id& id = ids_[static_cast<size_t>(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(make());
        return QAccessible::accessibleInterface(id);
    }
    int indexOf(const QAccessibleInterface* face) const {
        for (size_t i = 0; i < ids_.size(); ++i)
            if (ids_[i] && QAccessible::accessibleInterface(ids_[i]) == face) return static_cast<int>(i);
        return -1;
    }

private:
    std::vector<QAccessible::Id> ids_;
};

}  // namespace tarnwick
