#include "compose/outbox.h"
#include "base/json.h"
