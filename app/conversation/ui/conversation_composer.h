#pragma once
// The composers of an open conversation: the full composer over the conversation's send where the
// conversation can send (it has drafts and an outbox), a plain stand-in field where it cannot.

class QWidget;

namespace ruvo {

struct ComposerContext;

QWidget *conversationComposer(const ComposerContext &context, QWidget *parent);

} // namespace ruvo
