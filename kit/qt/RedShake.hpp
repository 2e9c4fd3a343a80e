#pragma once
// The kit's red shake on one child: each rise of its count shakes the child
// once (linear 440 ms in full motion, 240 ms on the inOut curve under reduce
// motion, nothing in a streamed window); a count that stays or falls, and the
// first count, do nothing. A view rebuilt on the same memory goes on from the
// count (and the shake) of the one before.

#include <memory>
#include <optional>

#include "kit/StatusMotion.hpp"
#include "kit/qt/MotionHosts.hpp"

namespace tarnwick {

class TWRedShake : public MotionHost {
public:
    struct Memory {
        std::optional<int> count;
        CounterMotion shake;
    };
    TWRedShake(QWidget* child, int count, std::shared_ptr<Memory> memory = nullptr, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return target_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    std::shared_ptr<Memory> memory_;
    int target_;
    bool shown_ = false;
};

}  // namespace tarnwick
