#include "ui/composer.h"
