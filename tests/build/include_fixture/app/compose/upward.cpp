#include "conversation/chat.h"
