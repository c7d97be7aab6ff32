#include "compose/outbox.h"
#include "kit/ui/label.h"
#include <QLabel>
