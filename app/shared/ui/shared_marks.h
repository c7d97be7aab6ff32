#pragma once
// The marks of people from outside wherever the workspace shows people and channels: the
// outside-link glyph of a shared channel, a channel name carrying it, the "External" tag, the
// line that says who joined, and the row of one person from outside.

#include "kit/ui/tag_chip.h"
#include "server/api_models.h"
#include "shared/shared_model.h"
#include "shared/shared_store.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace ruvo {

class RuvoApi;
class PersonTile;
class ProfilePhotoSource;

// A square with an open top-right corner and an arrow leaving it, on a 24 grid scaled to box;
// the stroke stays 1.5 px at every size.
void paintOutsideLink(QPainter &painter, const QRectF &box, const QColor &colour);

class SharedChannelGlyph : public QWidget {
    Q_OBJECT
public:
    explicit SharedChannelGlyph(int size, std::optional<QColor> colour = std::nullopt, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_size;
    std::optional<QColor> m_colour;
};

// A channel's name followed, for a shared channel while the workspace offers shared channels, by
// the outside-link mark 4 px after it. The name gives way first. The mark follows the store by
// itself. Direct messages never carry it.
class SharedName : public QWidget {
    Q_OBJECT
public:
    SharedName(RuvoApi *api, const Channel &channel, QWidget *name, int markSize,
               std::optional<QColor> markColour = std::nullopt, QWidget *parent = nullptr);
    bool showsMark() const;
    QWidget *name() const { return m_name; }

private:
    void sync();

    QWidget *m_name;
    SharedChannelGlyph *m_mark = nullptr;
    SharedChannelsStorePtr m_store;
    ChangeNotifier::Listener m_listener;
};

// The chip after the name of a person from outside: "External · Acme · Removed".
class ExternalTag : public TagChip {
    Q_OBJECT
public:
    explicit ExternalTag(const User &user, QWidget *parent = nullptr);
};

// "Ana (Acme) joined", centred, at most two lines, the name and company from the profile
// directory (and rebuilt when it changes).
class JoinLine : public QWidget {
    Q_OBJECT
public:
    // Where names and companies come from: display names through the photo source, the user's
    // record (for the company) through the lookup.
    struct People {
        ProfilePhotoSource *names = nullptr;
        std::function<std::optional<User>(const QString &username)> person{};
    };
    static People peopleOf(RuvoApi *api);

    JoinLine(const Message &message, RuvoApi *api, int insetLeft, int insetRight, QWidget *parent = nullptr);
    JoinLine(const Message &message, People people, int insetLeft, int insetRight, QWidget *parent = nullptr);
    // The message list reuses rows: another join message, same people.
    void setMessage(const Message &message);
    void setInsets(int left, int right);
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    QString m_username;
    People m_people;
    int m_left;
    int m_right;
};

// The compact text button of these rows; without an action it is disabled.
class SharedRowButton : public QPushButton {
    Q_OBJECT
public:
    SharedRowButton(const QString &label, std::function<void()> action, bool destructive, QWidget *parent = nullptr);
    bool destructive() const { return m_destructive; }

private:
    bool m_destructive;
};

// One person from outside: avatar, name, company and join date, then the button or "Removed".
class ExternalPersonRow : public QWidget {
    Q_OBJECT
public:
    ExternalPersonRow(const ExternalPerson &person, RuvoApi *api, SharedRowButton *button, bool online,
                      QWidget *parent = nullptr);
    // "Acme · Joined 5 Mar"; empty when there is neither.
    static QString secondLine(const ExternalPerson &person, const QDateTime &now);
    static QString displayName(const ExternalPerson &person);

    bool removed() const { return m_removed; }
    PersonTile *avatar() const { return m_avatar; }

private:
    bool m_removed;
    PersonTile *m_avatar;
};

} // namespace ruvo
