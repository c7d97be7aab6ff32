#include "../shell/shell_keys.h"
