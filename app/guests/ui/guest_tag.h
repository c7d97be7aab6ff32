#pragma once
// The mark of a guest chat in chat rows and the conversation header.

#include "kit/ui/tag_chip.h"

namespace ruvo {

class GuestTag : public TagChip {
    Q_OBJECT
public:
    explicit GuestTag(QWidget *parent = nullptr);
};

} // namespace ruvo
