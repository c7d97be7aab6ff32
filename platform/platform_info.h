#pragma once

#include <QString>

namespace ruvo::platform {

// The per-user folder where the application keeps its files. RUVO_DATA_DIR overrides it so tests
// and the test workspace never touch a user's real profile; it does not decide where secrets go.
QString dataDir();

} // namespace ruvo::platform
