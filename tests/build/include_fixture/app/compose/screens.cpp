#include "compose/ui/composer.h"
