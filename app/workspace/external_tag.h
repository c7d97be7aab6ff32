#pragma once
// How a person from outside the workspace is tagged where their name shows.

#include "server/api_models.h"

#include <QString>

namespace ruvo {

// "External", then the trimmed company when there is one, then "Removed" for a removed user,
// joined by " · ".
QString externalTagLabel(const User &user);

} // namespace ruvo
