#pragma once

class QWidget;
struct RuvoMessenger_;

namespace ruvo {

// Prepares what must exist before the first frame, then fills the view with the root view.
// Arguments of the command line are not read.
void startApplication(QWidget *view, RuvoMessenger_ *messenger);

} // namespace ruvo
