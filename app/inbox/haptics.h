#pragma once
// Touch feedback the inbox asks the platform for. It is only ever a request: a desktop, or a
// device without a vibration motor, may do nothing with it.

namespace ruvo {

class Haptics {
public:
    virtual ~Haptics() = default;
    // A clear, moderate knock (the desk just became clear).
    virtual void mediumImpact() {}
    // The lightest tick (a swipe crossing its threshold).
    virtual void selectionClick() {}
};

} // namespace ruvo
