#pragma once
// The workspace sidebar's conversation list: its row widgets (the chats header, the filter, notes,
// section headers and conversation rows) and how each entry binds to one.

#include "kit/theme/icons.h"
#include "kit/ui/virtual_column.h"
#include "lists/list_model.h"
#include "lists/ui/workspace_sidebar.h"

#include <optional>

namespace ruvo {

namespace sidebar_rows {
class ConversationRowWidget;
class SectionHeaderRow;
} // namespace sidebar_rows

class WorkspaceSidebar::Rows : public VirtualRows {
public:
    explicit Rows(WorkspaceSidebar *sidebar) : m_sidebar(sidebar) {}

    QWidget *createRow(int kind, QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    int estimateHeight(int index, int width) const override;

private:
    void bindConversation(sidebar_rows::ConversationRowWidget *w, const SidebarEntry &e);
    void bindHeader(sidebar_rows::SectionHeaderRow *w, const SidebarEntry &e);
    void bindQuiet(SpineRow *w, const QString &title, std::optional<RuvoGlyph> glyph, bool indent);

    WorkspaceSidebar *m_sidebar;
};

} // namespace ruvo
